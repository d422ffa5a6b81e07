// Letting other Python threads run during private native work.
#pragma once

#include "python/binding/ref.hpp"

namespace qvm::py {

// Releases the interpreter lock for its scope and takes it back at the end,
// also when an exception leaves the scope. Only for work on bytes and new
// objects that no Python code can reach yet (decoding a blob into a new
// model, parsing a file): no Python object, borrow or shared native object
// may be touched inside.
class WithoutInterpreterLock {
 public:
  WithoutInterpreterLock() : state_(PyEval_SaveThread()) {}
  WithoutInterpreterLock(const WithoutInterpreterLock&) = delete;
  WithoutInterpreterLock& operator=(const WithoutInterpreterLock&) = delete;
  ~WithoutInterpreterLock() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

}  // namespace qvm::py
