// Owned Python references and the marker for a pending Python exception.
//
// Binding code is written as ordinary C++ that throws: a body that finds the
// Python error indicator set (a failed C API call) throws PythonErrorSet, and
// the guard of the entry point (guard.hpp) returns the failure to the
// interpreter. Every new reference lives in a Ref, so a throw never leaks.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>
#include <utility>

#include "python/binding/gil.hpp"

namespace qvm::py {

// Thrown after the interpreter's error indicator has been set.
struct PythonErrorSet {};

// Throws PythonErrorSet; sets SystemError first when no error is pending.
[[noreturn]] void throw_python_error();

// Sets `type` with the message and throws PythonErrorSet.
[[noreturn]] void throw_error(PyObject* type, std::string_view message);

// One owned (strong) reference, or none.
class Ref {
 public:
  Ref() noexcept = default;
  Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  // A thread the interpreter has ended is parked instead (gil.hpp).
  ~Ref() {
    if (object_ != nullptr) detail::release_reference(object_);
  }

  // Takes over a new reference (may be null).
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  // Takes a new reference to a borrowed object (may be null).
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }
  // Takes over the result of a C API call that returns a new reference or
  // null with an error set; throws on null.
  static Ref check(PyObject* object) {
    if (object == nullptr) throw_python_error();
    return Ref(object);
  }

  PyObject* get() const noexcept { return object_; }
  // Gives up ownership of the reference to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// Throws PythonErrorSet when a C API call reported failure.
inline void check_status(int status) {
  if (status < 0) throw_python_error();
}

inline Ref none() noexcept { return Ref::borrow(Py_None); }
inline Ref not_implemented() noexcept { return Ref::borrow(Py_NotImplemented); }
inline Ref boolean(bool value) noexcept { return Ref::borrow(value ? Py_True : Py_False); }
// A str from UTF-8 text; invalid bytes become U+FFFD, so only memory can fail.
Ref str(std::string_view text);
Ref integer(long long value);
Ref unsigned_integer(unsigned long long value);
Ref float_value(double value);

// str() of an object as UTF-8 text.
std::string str_text(PyObject* object);
// UTF-8 text of a str; lone surrogates become U+FFFD. Never raises for a str.
std::string utf8_lossy(PyObject* text);

// The qualified name of an object's type ("builtins.PyModel" for our classes,
// "int" for built-in types), as the interpreter shows it in messages.
std::string type_name(PyObject* object);

// object.name() in one step; throws PythonErrorSet.
Ref call_python_method0(PyObject* object, const char* name);

}  // namespace qvm::py
