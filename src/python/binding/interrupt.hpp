// Ctrl-C during long native work (util/interrupt.hpp polls for it): the
// hook that asks the interpreter, installed when the module starts, and the
// way a binding runs polled work while it holds a native lock or a borrow.
//
// The interpreter's signal handlers are Python code. Where no native lock
// and no borrow is held (a file being read, a run between its passes) the
// hook lets them run at once (PyErr_CheckSignals), so any handler acts as it
// would between two Python lines: the default one raises KeyboardInterrupt,
// which stops the work and leaves the call as that exception. Under a lock
// or a borrow no Python code may run (util/shared_handle.hpp): there the
// hook only takes note of a SIGINT (PyOS_InterruptOccurred), the work stops,
// and its handler runs once the locks are released.
#pragma once

#include "python/binding/ref.hpp"
#include "util/interrupt.hpp"

namespace qvm::py {

// Installs the hook; called once by the module initialiser.
void install_interrupt_hook() noexcept;

namespace detail {
// The number of polled works on this thread that run under a lock or a
// borrow (nested ones count each).
inline thread_local int t_handlers_deferred = 0;

class HandlersDeferred {
 public:
  HandlersDeferred() noexcept { ++t_handlers_deferred; }
  HandlersDeferred(const HandlersDeferred&) = delete;
  HandlersDeferred& operator=(const HandlersDeferred&) = delete;
  ~HandlersDeferred() { --t_handlers_deferred; }
};

// Runs the SIGINT handler the stopped work took note of; throws
// PythonErrorSet when it raised.
void run_deferred_sigint_handler();
}  // namespace detail

// f(), work that holds a native lock or a borrow while it polls. A SIGINT
// stops it; once its locks are released the handler runs, and what it
// raises (KeyboardInterrupt) leaves the call. A handler that raises nothing
// lets the work start again: it changed nothing on its way out.
template <typename F>
decltype(auto) with_handlers_deferred(F&& f) {
  for (;;) {
    try {
      const detail::HandlersDeferred deferred;
      return f();
    } catch (const Interrupted&) {
      // An enclosing work still holds its locks: it stops as well.
      if (detail::t_handlers_deferred > 0) throw;
      detail::run_deferred_sigint_handler();
    }
  }
}

}  // namespace qvm::py
