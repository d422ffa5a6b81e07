/*
 * Implements the throwing helpers and value constructors declared beside Ref. Each C API call that
 * returns a new reference goes through Ref::check, so a null result becomes a thrown
 * PythonErrorSet with the interpreter's error still set for the entry guard. Text leaves Python
 * through utf8_lossy, which tries the interpreter's own UTF-8 form first and encodes by hand only
 * when that fails.
 */
#include "python/binding/ref.hpp"

#include <string>

namespace qvm::py {

[[noreturn]] void throw_python_error() {
  // Without this, the guard could return null to the interpreter with no exception set.
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  throw PythonErrorSet{};
}

[[noreturn]] void throw_error(PyObject* type, std::string_view message) {
  Ref text = str(message);
  PyErr_SetObject(type, text.get());
  throw PythonErrorSet{};
}

Ref str(std::string_view text) {
  return Ref::check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

Ref integer(long long value) { return Ref::check(PyLong_FromLongLong(value)); }

Ref unsigned_integer(unsigned long long value) { return Ref::check(PyLong_FromUnsignedLongLong(value)); }

Ref float_value(double value) { return Ref::check(PyFloat_FromDouble(value)); }

std::string utf8_lossy(PyObject* text) {
  Py_ssize_t size = 0;
  // On success the bytes belong to the str object, so they are copied into the result before
  // returning.
  if (const char* data = PyUnicode_AsUTF8AndSize(text, &size))
    return std::string(data, static_cast<std::size_t>(size));
  // Lone surrogates cannot be encoded: write them as U+FFFD.
  PyErr_Clear();
  std::string out;
  const Py_ssize_t length = PyUnicode_GetLength(text);
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  // One byte per code point is the exact size for ASCII text; wider characters grow the string
  // past it.
  out.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4 c = PyUnicode_READ(kind, data, i);
    // A replaced surrogate then takes the three-byte branch below.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string str_text(PyObject* object) {
  Ref text = Ref::check(PyObject_Str(object));
  return utf8_lossy(text.get());
}

std::string type_name(PyObject* object) {
  Ref name = Ref::check(PyType_GetQualName(Py_TYPE(object)));
  return utf8_lossy(name.get());
}

Ref call_python_method0(PyObject* object, const char* name) {
  // The interned name is held in a Ref, so it is released even when the method call throws.
  Ref method_name = Ref::check(PyUnicode_InternFromString(name));
  return Ref::check(PyObject_CallMethodNoArgs(object, method_name.get()));
}

}  // namespace qvm::py
