#include "python/binding/gil.hpp"

#include <unistd.h>

#include "python/binding/ref.hpp"

namespace qvm::py::detail {

std::atomic<bool> g_interpreter_ends{false};

// CPython 3.12 and 3.13 end a daemon thread that takes the lock while the
// interpreter finalises with pthread_exit, an unwind that must pass every
// frame on its way; native frames may not let it (noexcept destructors,
// catch-alls). The thread never runs Python code again either way: it waits
// here until the process exits.
//
// Nothing but that unwind (abi::__forced_unwind) leaves the interpreter's C
// calls below; it carries no object, so it is caught by `...`.
void park_for_good() noexcept {
  for (;;) ::pause();
}

void park_if_ended_slow() noexcept {
  if (!has_thread_state() && !gil_released_here()) park_for_good();
}

void take_lock_back(PyThreadState* state) noexcept {
  try {
    PyEval_RestoreThread(state);
  } catch (...) {
    park_for_good();
  }
}

PyGILState_STATE ensure_lock() noexcept {
  park_if_ended();
  try {
    return PyGILState_Ensure();
  } catch (...) {
    park_for_good();
  }
}

}  // namespace qvm::py::detail

namespace qvm::py {
namespace {

PyObject* note_interpreter_end(PyObject*, PyObject*) {
  detail::g_interpreter_ends.store(true);
  Py_RETURN_NONE;
}

PyMethodDef g_note_interpreter_end = {"_qvm_interpreter_ends", note_interpreter_end, METH_NOARGS, nullptr};

}  // namespace

void watch_for_interpreter_end() {
  Ref handler = Ref::check(PyCFunction_New(&g_note_interpreter_end, nullptr));
  Ref atexit = Ref::check(PyImport_ImportModule("atexit"));
  Ref name = Ref::check(PyUnicode_FromString("register"));
  Ref::check(PyObject_CallMethodOneArg(atexit.get(), name.get(), handler.get()));
}

}  // namespace qvm::py
