#include "python/binding/interrupt.hpp"

#include <Python.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "python/binding/gil.hpp"

namespace qvm::py {
namespace {

using std::chrono::steady_clock;

// Without the interpreter lock (reading a file), asking means taking the
// lock, which another thread may hold for up to the switch interval (5 ms);
// so the lock is taken at most this often.
constexpr auto kWithoutGilEvery = std::chrono::milliseconds(20);

// Only the main thread handles signals: in a Python process the first
// thread, whose id is the process id (also in a forked child). A polled
// work without the interpreter lock on any other thread never takes the
// lock to ask.
bool on_main_thread() noexcept {
#if defined(__linux__)
  return ::gettid() == ::getpid();
#else
  return true;
#endif
}

bool time_to_ask_without_gil() noexcept {
  if (!on_main_thread()) return false;
  thread_local steady_clock::time_point t_last_asked{};
  const steady_clock::time_point now = steady_clock::now();
  if (now - t_last_asked < kWithoutGilEvery) return false;
  t_last_asked = now;
  return true;
}

bool interruption_pending() noexcept {
  // The thread's own mark, not PyGILState_Check: that one answers yes on
  // every thread once a sub-interpreter has existed.
  if (gil_released_here() && !time_to_ask_without_gil()) return false;
  const WithGil gil;  // a thread that holds the lock keeps it
  if (detail::t_handlers_deferred > 0) return PyOS_InterruptOccurred() != 0;
  // Sets the exception a handler raised; the guard leaves the call with it.
  return PyErr_CheckSignals() != 0;
}

}  // namespace

void install_interrupt_hook() noexcept { set_interrupt_hook(&interruption_pending); }

void detail::run_deferred_sigint_handler() {
  // Noting the SIGINT took it from the interpreter; handed back, its
  // handler runs as at any other check.
  PyErr_SetInterruptEx(SIGINT);
  if (PyErr_CheckSignals() != 0) throw PythonErrorSet();
}

}  // namespace qvm::py
