// A Python object held by native state that may be dropped anywhere (a pass
// adapter, a cached analysis result, a restored artifact), and the small
// calls into user code that the passes written in Python share.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "error/model_error.hpp"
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

// Holds the interpreter lock for its scope, taking it when the calling
// thread does not hold it already (native code such as a backward walk may
// reach Python code without it).
class InterpreterLock {
 public:
  InterpreterLock() : state_(PyGILState_Ensure()) {}
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;
  ~InterpreterLock() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
};

// The pending Python exception as the ModelError that carries it (a
// SystemError "attempted to fetch exception but none was set" stands in when
// none is pending).
ModelError python_error();
// Throws python_error().
[[noreturn]] void throw_python_error_as_model_error();

// Runs `body` (which may throw PythonErrorSet) and turns a Python failure
// into the ModelError that carries the exception.
template <typename Body>
auto as_model_error(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PythonErrorSet&) {
    throw_python_error_as_model_error();
  }
}

// A stored record names a module that the process has not imported
// ("module '{}' named by the record is not loaded; import it first", a
// compilation error). Its own type lets artifact restoration report it
// rather than its generic failure.
class ModuleNotLoaded : public ModelError {
 public:
  explicit ModuleNotLoaded(const std::string& module);
};

// Classes named by stored records are found without running an import: the
// module must already be in sys.modules (else ModuleNotLoaded), and the
// class is taken from the module's own namespace by the whole qualified
// name (not split at dots, no module __getattr__, which may import). It
// must be a class: TypeError "{role} '{module}.{qualname}' is not a class"
// otherwise, so nothing else of it is ever called. Other failures throw
// PythonErrorSet.
Ref class_in_loaded_module(const std::string& module_name, const std::string& qualname, const char* role);

// The `deserialize` of an artifact class named by a stored record, to be
// called with the stored bytes. Only code written in Python is accepted:
// the class is not a static (built-in or extension) type, and its
// `deserialize` is a Python function, plain or bound to the class; a
// method of a built-in or extension type (also one a Python class inherits
// or wraps) raises TypeError naming the class, and is never called.
// Throws PythonErrorSet.
Ref python_deserialize_of(PyObject* cls, const std::string& module_name, const std::string& qualname);
// object.name() in one step; throws PythonErrorSet.
Ref call_python_method0(PyObject* object, const char* name);

}  // namespace qvm::py
