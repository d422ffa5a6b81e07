// The guard around every entry point of the module.
//
// Each function the interpreter calls (methods, slots, getters, setters,
// module functions, the module initialiser) runs its whole body, argument
// conversion included, inside guard_object() or guard_value(). No C++
// exception ever crosses into the interpreter:
//   PythonErrorSet         the Python error already set is returned
//   ModelError             the mapped exception (error_conversion.hpp)
//   IoError                OSError or its errno subclass
//   Interrupted            the exception the signal's handler raised
//                          (python/binding/interrupt.hpp), else
//                          KeyboardInterrupt
//   std::bad_alloc         MemoryError
//   InternalFault and any other exception
//                          PyInternalPanicError "internal panic: {}", with a
//                          report on standard error
//   the forced unwind of a thread the interpreter ends
//                          nothing: the thread is parked (gil.hpp)
// The process never aborts, and the module stays usable after a fault.
//
// A thread's first C++ throw needs a thread-local block that glibc allocates
// only then; when that throw is the std::bad_alloc of an exhausted heap, the
// block cannot be had and glibc ends the process. So the guard has each
// thread throw once, at its first entry, while memory is still there.
#pragma once

#include <atomic>

#include "python/binding/ref.hpp"

namespace qvm::py {

// Converts the C++ exception being handled into a Python error. Call only
// from inside a catch block.
void raise_current_exception() noexcept;

// Raises PyInternalPanicError "internal panic: {message}" and writes the
// fault report to standard error.
void raise_internal_panic(std::string_view message) noexcept;

namespace detail {
inline thread_local bool t_thrown_once = false;
void throw_once() noexcept;

#if defined(__x86_64__) || defined(__aarch64__)
#define QVM_KNOWS_THREAD_POINTER 1
// The calling thread's pointer (its control block), read in one instruction;
// never nullptr.
inline const void* thread_pointer() noexcept {
#if defined(__x86_64__)
  const void* pointer;
  asm("mov %%fs:0, %0" : "=r"(pointer));
  return pointer;
#else
  return __builtin_thread_pointer();
#endif
}

// The pointer of the process's first thread once it is ready, else nullptr.
// No other thread ever has it (that thread's control block is never given
// to a new thread), so the calls of that thread, in most programs the only
// one, are told apart without reaching a thread-local.
inline std::atomic<const void*> g_first_thread_ready{nullptr};
#endif
}  // namespace detail

// Readies the calling thread for its first throw (see above); after that,
// one comparison on the first thread, one thread-local test on the others.
inline void ready_to_throw() noexcept {
#if QVM_KNOWS_THREAD_POINTER
  if (detail::thread_pointer() == detail::g_first_thread_ready.load(std::memory_order_relaxed)) return;
#endif
  if (!detail::t_thrown_once) [[unlikely]]
    detail::throw_once();
}

// For slots that return an object: the body returns a Ref.
template <typename Body>
inline PyObject* guard_object(Body&& body) noexcept {
  ready_to_throw();
  try {
    return body().release();
  } catch (...) {
    raise_current_exception();
    return nullptr;
  }
}

// For slots that return a status or a number: the body returns the value,
// `failure` (-1 for most slots) is returned when it throws.
template <typename Result, typename Body>
inline Result guard_value(Result failure, Body&& body) noexcept {
  ready_to_throw();
  try {
    return body();
  } catch (...) {
    raise_current_exception();
    return failure;
  }
}

}  // namespace qvm::py
