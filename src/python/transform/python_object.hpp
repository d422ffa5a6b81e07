// A Python object held by native state that may be dropped anywhere (a pass
// adapter, a cached analysis result, a restored artifact).
#pragma once

#include <utility>

#include "python/binding/ref.hpp"

namespace qvm::py {

// One strong reference, movable, released with the interpreter lock held:
// the destructor takes the lock when the dropping thread does not hold it
// (a pass list or a context may be released from native code), and does
// nothing once the interpreter has finished.
class PythonObject {
 public:
  PythonObject() noexcept = default;
  explicit PythonObject(Ref object) noexcept : object_(object.release()) {}
  PythonObject(PythonObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PythonObject& operator=(PythonObject&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  PythonObject(const PythonObject&) = delete;
  PythonObject& operator=(const PythonObject&) = delete;
  ~PythonObject() { reset(); }

  // The object, borrowed.
  PyObject* get() const noexcept { return object_; }
  // A new reference; call with the interpreter lock held.
  Ref ref() const noexcept { return Ref::borrow(object_); }

 private:
  void reset() noexcept;
  PyObject* object_ = nullptr;
};

}  // namespace qvm::py
