// The interpreter lock guards of the bindings (the lock policy is written at
// the top of util/shared_handle.hpp): the one way to release it, and the one
// way native code takes it back to call Python code.
//
// Only private work runs without it: decoding bytes into new objects,
// compressing a message already written out of its object, parsing a file
// into a new model, a file system call. Never work on an object Python can
// already reach, and no Python API call inside.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>

namespace qvm::py {

// Releases the interpreter lock for its scope and takes it back at the end,
// also when an exception leaves the scope.
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) {}
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;
  ~WithoutGil() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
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
// it.
class WithGil {
 public:
  WithGil() : state_(PyGILState_Ensure()) {}
  WithGil(const WithGil&) = delete;
  WithGil& operator=(const WithGil&) = delete;
  ~WithGil() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
};

}  // namespace qvm::py
