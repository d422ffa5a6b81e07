/*
 * Converts Python argument values to C++ strings, numbers, booleans, capsules and tuples, and
 * raises the binding layer's error texts on failure. Each converter checks the type first and
 * reads the value through the C API. On failure it leaves an error set and throws through
 * throw_error, throw_python_error or throw_downcast_error. The integer converters go through the
 * index protocol; the narrow ones range-check a 64-bit read and replace the interpreter's overflow
 * text with a shared one. try_i64 is the one converter that returns nothing instead of throwing.
 */
#include "python/binding/convert.hpp"

#include <cstring>
#include <limits>

namespace qvm::py {
namespace {

[[noreturn]] void throw_out_of_range() {
  throw_error(PyExc_OverflowError, "out of range integral type conversion attempted");
}

// True for NumPy's bool scalar, recognised by its type's name and module so
// that NumPy need not be imported.
bool is_numpy_bool(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  const char* name = type->tp_name;  // "numpy.bool" or "numpy.bool_"
  // The full tp_name is compared, so a subclass of the NumPy bool, which has another name, is
  // refused.
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

}  // namespace

[[noreturn]] void throw_downcast_error(PyObject* object, std::string_view expected) {
  // Example: passing 3 where a str is expected gives "'int' object cannot be cast as 'str'".
  std::string text = "'" + type_name(object) + "' object cannot be cast as '";
  text += expected;
  text += "'";
  throw_error(PyExc_TypeError, text);
}

std::string_view to_str(PyObject* object) {
  if (!PyUnicode_Check(object)) throw_downcast_error(object, "str");
  Py_ssize_t size = 0;
  // PyUnicode_AsUTF8AndSize caches the UTF-8 form on the str, which is why the view stays valid
  // while the object lives; lone surrogates fail here.
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) throw_python_error();
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::string_view to_bytes(PyObject* object) {
  if (!PyBytes_Check(object)) throw_downcast_error(object, "bytes");
  return std::string_view(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
}

double to_f64(PyObject* object) {
  // Exact floats are read directly; ints, float subclasses and other objects go through the
  // interpreter's conversion.
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  // -1.0 is also a valid result, so only a set error marks a failure.
  if (value == -1.0 && PyErr_Occurred()) throw_python_error();
  return value;
}

bool to_bool(PyObject* object) {
  // PyBool_Check admits only the two bool singletons, so identity with Py_True decides the value.
  if (PyBool_Check(object)) return object == Py_True;
  if (is_numpy_bool(object)) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) throw_python_error();
    return truth == 1;
  }
  throw_downcast_error(object, "PyBool");
}

std::int64_t to_i64(PyObject* object) {
  // Exact ints skip PyNumber_Index; int subclasses and objects with __index__ take the path below.
  if (PyLong_CheckExact(object)) {
    const long long value = PyLong_AsLongLong(object);
    // A value outside the long long range raises the interpreter's own OverflowError, which is
    // passed on unchanged.
    if (value == -1 && PyErr_Occurred()) throw_python_error();
    return value;
  }
  // PyNumber_Index refuses floats and other non-integers with the interpreter's TypeError.
  Ref index = Ref::check(PyNumber_Index(object));
  const long long value = PyLong_AsLongLong(index.get());
  if (value == -1 && PyErr_Occurred()) throw_python_error();
  return value;
}

std::optional<std::int64_t> try_i64(PyObject* object) {
  try {
    return to_i64(object);
  } catch (const PythonErrorSet&) {
    // The error from to_i64 is cleared so that the calling slot can answer NotImplemented with no
    // error pending.
    PyErr_Clear();
    return std::nullopt;
  }
}

std::int32_t to_i32(PyObject* object) {
  const std::int64_t value = to_i64(object);
  // Example: 2**31 passes to_i64 but fails here with the shared text, while 2**63 already fails
  // inside to_i64 with the interpreter's text.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    throw_out_of_range();
  }
  return static_cast<std::int32_t>(value);
}

std::uint64_t to_u64(PyObject* object) {
  Ref index = Ref::check(PyNumber_Index(object));
  // Negative values make PyLong_AsUnsignedLongLong raise OverflowError, which is passed on with
  // the interpreter's text.
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_python_error();
  return value;
}

std::uint32_t to_u32(PyObject* object) {
  Ref index = Ref::check(PyNumber_Index(object));
  // The value is read as signed 64-bit so that negative inputs reach the range check below and get
  // the shared text.
  const long long value = PyLong_AsLongLong(index.get());
  if (value == -1 && PyErr_Occurred()) {
    // Only an overflow past the long long range is replaced by the shared text; other errors pass
    // through.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw_python_error();
    PyErr_Clear();
    throw_out_of_range();
  }
  // Example: -1 and 4294967296 both raise the shared OverflowError, while 4294967295 converts.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) throw_out_of_range();
  return static_cast<std::uint32_t>(value);
}

PyObject* to_capsule_object(PyObject* object) {
  if (!PyCapsule_CheckExact(object)) throw_downcast_error(object, "PyCapsule");
  return object;
}

PyObject* to_tuple_of(PyObject* object, Py_ssize_t length) {
  if (!PyTuple_Check(object)) throw_downcast_error(object, "PyTuple");
  const Py_ssize_t given = PyTuple_GET_SIZE(object);
  // Example: a 3-item tuple where 2 items are expected gives "expected tuple of length 2, but got
  // tuple of length 3".
  if (given != length) {
    throw_error(PyExc_ValueError, "expected tuple of length " + std::to_string(length) +
                                      ", but got tuple of length " + std::to_string(given));
  }
  return object;
}

void check_sequence_argument(PyObject* object) {
  // A str passes the sequence check, so it is refused first; otherwise its characters would be
  // read as items.
  if (PyUnicode_Check(object)) throw_error(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(object)) throw_downcast_error(object, "Sequence");
}

}  // namespace qvm::py
