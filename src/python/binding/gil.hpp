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
//
// The interpreter also ends such a thread where it takes the lock back in
// its own loop, while it runs Python code the module called (an iterable
// being consumed, a pass, a conversion, a key's __hash__, the finaliser of
// an object being released). That forced unwind comes up through the
// module's frames from below, on a thread that has no thread state any
// more: no reference may be released there, no borrow or lock given back,
// no error raised. So it stops where it first meets the module: the release
// of a reference (Ref, the borrows), ~WithGil and the guard's catch park
// the thread (see "Threads the interpreter ends" below).
#pragma once

#include <Python.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace qvm::py {

namespace detail {
// PyEval_RestoreThread(state) and PyGILState_Ensure(), except that a thread
// the finalising interpreter ends waits where it is, never to return to
// Python, until the process exits. The finalising thread itself takes the
// lock as usual (an atexit handler or a finaliser may run native work).
// ensure_lock() parks a thread that was ended already (a forced unwind that
// drops a Python object held by native state) before it asks: the
// interpreter may have freed that thread's state.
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

// Threads the interpreter ends
// ----------------------------
// A thread the finalising interpreter ends waits, parked, until the process
// exits; it never runs Python code again either way. It holds no lock of the
// interpreter's (dropped before the thread is ended) and none of ours (no
// Python code runs under a native lock). The finalising thread is never
// parked: an atexit handler or a finaliser may run native work.
namespace detail {

// Waits for good.
[[noreturn]] void park_for_good() noexcept;

// Whether the calling thread has a thread state. Module code runs with one,
// except inside a WithoutGil scope; a thread the interpreter ends has none
// when the forced unwind reaches the module.
inline bool has_thread_state() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked() != nullptr;
#else
  return _PyThreadState_UncheckedGet() != nullptr;
#endif
}

// Set by the module's atexit handler: the interpreter runs those before it
// ends any thread, so until then no thread needs to be asked whether it has
// been ended, and a release costs one load more than Py_DECREF.
__attribute__((visibility("hidden"))) extern std::atomic<bool> g_interpreter_ends;

// Parks the calling thread when the interpreter ended it: once the
// interpreter is ending, a thread with no thread state that did not release
// the lock itself (WithoutGil). A thread inside WithoutGil goes on: when it
// takes the lock back, the finalising thread gets it and any other is
// parked there.
void park_if_ended_slow() noexcept;
inline void park_if_ended() noexcept {
  if (g_interpreter_ends.load(std::memory_order_relaxed)) [[unlikely]]
    park_if_ended_slow();
}

// Py_DECREF, except that a thread ended by the interpreter inside the
// finaliser the release runs is parked, not let out of the noexcept frames
// that release references.
inline void drop_reference(PyObject* object) noexcept {
  try {
    Py_DECREF(object);
  } catch (...) {
    park_for_good();
  }
}

// The release of a reference by module code: parks a thread the interpreter
// ended (the forced unwind runs the destructors of the frames it leaves)
// rather than releasing anything on it.
inline void release_reference(PyObject* object) noexcept {
  park_if_ended();
  drop_reference(object);
}

}  // namespace detail

// Registers the atexit handler that tells the module the interpreter is
// about to end threads; called once by the module initialiser. Throws
// PythonErrorSet.
void watch_for_interpreter_end();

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
  // A thread ended inside the scope (by Python code it ran) has no thread
  // state to release: it is parked.
  ~WithGil() {
    if (!detail::has_thread_state()) [[unlikely]]
      detail::park_for_good();
    PyGILState_Release(state_);
  }

 private:
  PyGILState_STATE state_;
  detail::GilReleasedMark mark_{false};
};

}  // namespace qvm::py
