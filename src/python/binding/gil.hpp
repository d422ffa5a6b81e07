// The interpreter lock guards of the bindings (the lock policy is written at
// the top of util/shared_handle.hpp): the one way to release it, and the one
// way native code takes it back to call Python code.
//
// Only private work runs without it: decoding bytes into new objects,
// compressing a message already written out of its object, parsing a file
// into a new model, a file system call. Never work on an object Python can
// already reach, and no Python API call inside.
//
// Native code takes the lock only through take_lock_back() and
// ensure_lock() below, never through the interpreter's calls directly: while
// the interpreter finalises, those end any thread but the finalising one
// with pthread_exit, and the forced unwind would meet the noexcept frames of
// native work and abort the process. Such a thread is parked instead.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>

namespace qvm::py {

namespace detail {
// PyEval_RestoreThread(state) and PyGILState_Ensure(), except that a thread
// the finalising interpreter ends waits where it is, never to return to
// Python, until the process exits. The finalising thread itself takes the
// lock as usual (an atexit handler or a finaliser may run native work).
void take_lock_back(PyThreadState* state) noexcept;
PyGILState_STATE ensure_lock() noexcept;

// Whether the calling thread runs inside a WithoutGil scope (and not inside
// a WithGil scope within it): the interrupt hook reads it to know whether
// asking the interpreter means taking the lock. The interpreter's own check
// (PyGILState_Check) cannot tell once a sub-interpreter has existed.
inline thread_local bool t_gil_released = false;

// Sets the mark for its scope and restores the one before at the end.
class GilReleasedMark {
 public:
  explicit GilReleasedMark(bool released) noexcept : before_(t_gil_released) { t_gil_released = released; }
  GilReleasedMark(const GilReleasedMark&) = delete;
  GilReleasedMark& operator=(const GilReleasedMark&) = delete;
  ~GilReleasedMark() { t_gil_released = before_; }

 private:
  bool before_;
};
}  // namespace detail

// Whether the calling thread released the interpreter lock through
// WithoutGil and has not taken it back.
inline bool gil_released_here() noexcept { return detail::t_gil_released; }

// Releases the interpreter lock for its scope and takes it back at the end,
// also when an exception leaves the scope; marks the thread meanwhile.
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) {}
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;
  ~WithoutGil() { detail::take_lock_back(state_); }

 private:
  PyThreadState* state_;
  detail::GilReleasedMark mark_{true};
};

// Below this many input bytes the work is shorter than handing the lock
// over to another thread and back.
inline constexpr std::size_t kReleaseGilFromBytes = 64 * 1024;

// f() over `input_bytes` of private input, with the interpreter lock
// released when the input is large; the lock is taken back before f's
// result or exception reaches the caller. Every decode of private bytes and
// every compression of a finished message goes through here.
template <typename F>
decltype(auto) private_work(std::size_t input_bytes, F&& f) {
  if (input_bytes < kReleaseGilFromBytes) return std::forward<F>(f)();
  WithoutGil unlocked;
  return std::forward<F>(f)();
}

// Holds the interpreter lock for its scope, taking it when the calling
// thread does not hold it already (native code such as a backward walk or a
// destructor may reach Python code without it); a thread that holds it keeps
// it. Inside a WithoutGil scope it clears the thread's mark for its own.
class WithGil {
 public:
  WithGil() : state_(detail::ensure_lock()) {}
  WithGil(const WithGil&) = delete;
  WithGil& operator=(const WithGil&) = delete;
  ~WithGil() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
  detail::GilReleasedMark mark_{false};
};

}  // namespace qvm::py
