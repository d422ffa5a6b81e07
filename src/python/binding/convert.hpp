// Conversions of Python values to C++ values, with the binding layer's
// failure texts. Each throws PythonErrorSet with the error set; wrap a call
// in argument() (args.hpp) to name the parameter.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "python/binding/ref.hpp"

namespace qvm::py {

// TypeError "'{type qualname of object}' object cannot be cast as '{expected}'".
[[noreturn]] void throw_downcast_error(PyObject* object, std::string_view expected);

// A str as UTF-8 (valid as long as the object lives); other objects give the
// downcast error naming 'str'; lone surrogates the interpreter's
// UnicodeEncodeError.
std::string_view to_str(PyObject* object);
// bytes or a subclass; others give the downcast error naming 'bytes'.
std::string_view to_bytes(PyObject* object);
// A float directly, anything else through the interpreter's float protocol.
double to_f64(PyObject* object);
// A bool, or NumPy's bool scalar through its truth value; anything else
// (integers included) gives the downcast error naming 'PyBool'.
bool to_bool(PyObject* object);
// Integers through the index protocol; a float is refused with the
// interpreter's TypeError. Values outside the range give OverflowError
// ("out of range integral type conversion attempted" for the narrow types).
std::int32_t to_i32(PyObject* object);
std::int64_t to_i64(PyObject* object);
// to_i64, or nothing (its Python error cleared) when the object does not
// convert: for operator slots that answer NotImplemented.
std::optional<std::int64_t> try_i64(PyObject* object);
std::uint32_t to_u32(PyObject* object);
std::uint64_t to_u64(PyObject* object);
// An object whose type is exactly the capsule type; others give the downcast
// error naming 'PyCapsule'.
PyObject* to_capsule_object(PyObject* object);
// A tuple (or subclass) of exactly `length` items: another type gives the
// downcast error naming 'PyTuple', another length ValueError
// "expected tuple of length {}, but got tuple of length {}".
PyObject* to_tuple_of(PyObject* object, Py_ssize_t length);

// Reads a list-valued argument item by item: a str is refused with TypeError
// "Can't extract `str` to `Vec`", an object that is no sequence with the
// downcast error naming 'Sequence'. Calls `each(item)` in iteration order.
template <typename Each>
void for_each_in_sequence(PyObject* object, Each&& each);

// A new list holding make(item) for every item, in order; `make` returns a
// Ref.
template <typename Items, typename Make>
Ref list_of(const Items& items, Make&& make);

// --- implementation ---

void check_sequence_argument(PyObject* object);

template <typename Each>
void for_each_in_sequence(PyObject* object, Each&& each) {
  check_sequence_argument(object);
  Ref iterator = Ref::check(PyObject_GetIter(object));
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) each(item.get());
  if (PyErr_Occurred()) throw_python_error();
}

template <typename Items, typename Make>
Ref list_of(const Items& items, Make&& make) {
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  Py_ssize_t i = 0;
  for (const auto& item : items) PyList_SET_ITEM(list.get(), i++, make(item).release());
  return list;
}

}  // namespace qvm::py
