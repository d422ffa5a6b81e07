#include "python/binding/gil.hpp"

#include <unistd.h>

namespace qvm::py::detail {
namespace {

// CPython 3.12 and 3.13 end a daemon thread that takes the lock while the
// interpreter finalises with pthread_exit, an unwind that must pass every
// frame on its way; native frames may not let it (noexcept destructors,
// catch-alls). The thread never runs Python code again either way: it waits
// here until the process exits. It holds no lock of the interpreter's (the
// interpreter drops them before ending a thread) and, since only private
// work runs without the lock, no lock of ours.
//
// Nothing but that unwind (abi::__forced_unwind) leaves the interpreter's C
// calls below; it carries no object, so it is caught by `...`.
[[noreturn]] void park_for_good() noexcept {
  for (;;) ::pause();
}

}  // namespace

void take_lock_back(PyThreadState* state) noexcept {
  try {
    PyEval_RestoreThread(state);
  } catch (...) {
    park_for_good();
  }
}

PyGILState_STATE ensure_lock() noexcept {
  try {
    return PyGILState_Ensure();
  } catch (...) {
    park_for_good();
  }
}

}  // namespace qvm::py::detail
