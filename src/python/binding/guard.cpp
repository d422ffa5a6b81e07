#include "python/binding/guard.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "error/io_error.hpp"
#include "error/model_error.hpp"
#include "python/binding/error_conversion.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/gil.hpp"
#include "util/interrupt.hpp"

namespace qvm::py {
namespace {

// The text of a fault that carries no message of its own.
constexpr std::string_view kFaultWithoutMessage = "an internal fault occurred without a message";

// The report of a fault on standard error: thread name and message.
void report_fault(std::string_view message) noexcept {
  char thread_name[64] = "unnamed";
  pthread_getname_np(pthread_self(), thread_name, sizeof thread_name);
  std::fprintf(stderr, "_qvm: internal fault in thread '%s': %.*s\n", thread_name,
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

// Thrown and caught once per thread.
struct FirstThrow {};

}  // namespace

namespace detail {

void throw_once() noexcept {
  t_thrown_once = true;
  try {
    throw FirstThrow{};
  } catch (const FirstThrow&) {
  }
#if QVM_KNOWS_THREAD_POINTER && defined(__linux__)
  // The process's first thread: the one whose id is the process id.
  if (::gettid() == ::getpid()) g_first_thread_ready.store(thread_pointer(), std::memory_order_relaxed);
#endif
}

}  // namespace detail

void raise_internal_panic(std::string_view message) noexcept {
  report_fault(message);
  try {
    std::string text = "internal panic: ";
    text += message;
    Ref value = str(text);
    PyErr_SetObject(exception_type(Exc::InternalPanic), value.get());
  } catch (const PythonErrorSet&) {
    if (!PyErr_Occurred()) PyErr_NoMemory();
  } catch (...) {
    PyErr_NoMemory();
  }
}

void raise_current_exception() noexcept {
  // A body always leaves with the lock held; a thread without a thread state
  // here is one the interpreter ended inside Python code the body ran (the
  // forced unwind reached the catch-all): nothing may be raised on it.
  if (!detail::has_thread_state()) [[unlikely]]
    detail::park_for_good();
  try {
    throw;
  } catch (const PythonErrorSet&) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
  } catch (const Interrupted&) {
    // The hook that stopped the work set what the signal's handler raised.
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const ModelError& error) {
    raise_model_error(error);
  } catch (const IoError& error) {
    raise_io_error(error);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_internal_panic(fault.what());
  } catch (...) {
    raise_internal_panic(kFaultWithoutMessage);
  }
}

}  // namespace qvm::py
