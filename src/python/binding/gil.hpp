// Running private work without the interpreter lock (the policy is written
// at the top of util/shared_handle.hpp): decoding bytes into new objects,
// parsing a file into a new model. Never around work on an object Python
// can already reach, and no Python API call inside.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>

namespace qvm::py {

// Below this many input bytes the work is shorter than handing the lock
// over to another thread and back.
inline constexpr std::size_t kReleaseGilFromBytes = 64 * 1024;

// f() with the interpreter lock released when `input_bytes` is large; the
// lock is taken back before f's result or exception reaches the caller.
template <typename F>
decltype(auto) private_work(std::size_t input_bytes, F&& f) {
  if (input_bytes < kReleaseGilFromBytes) return std::forward<F>(f)();
  struct Reacquire {
    PyThreadState* state;
    ~Reacquire() { PyEval_RestoreThread(state); }
  } reacquire{PyEval_SaveThread()};
  return std::forward<F>(f)();
}

}  // namespace qvm::py
