#include "python/binding/numpy_array.hpp"

#include <cstring>

// The API table stays private to this file (no unique symbol).
#include <numpy/arrayobject.h>

#include "error/internal_fault.hpp"

namespace qvm::py {
namespace {

// NumPy's C API table, imported once; false when NumPy cannot be imported
// (its error is cleared).
bool numpy_ready() {
  static bool ready = [] {
    if (PyArray_ImportNumPyAPI() < 0) {
      PyErr_Clear();
      return false;
    }
    return true;
  }();
  return ready;
}

void require_numpy() {
  if (numpy_ready()) return;
  // Import again to raise the interpreter's own ImportError.
  Ref module = Ref::check(PyImport_ImportModule("numpy"));
  internal_fault("NumPy's C API is unavailable");
}

}  // namespace

bool is_object_array(PyObject* object, int ndim) {
  if (!numpy_ready() || !PyArray_Check(object)) return false;
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  return PyArray_NDIM(array) == ndim && PyArray_EquivTypenums(PyArray_TYPE(array), NPY_OBJECT);
}

Py_ssize_t object_array_length(PyObject* array) {
  return PyArray_DIM(reinterpret_cast<PyArrayObject*>(array), 0);
}

Ref object_array_item(PyObject* object, Py_ssize_t i) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  if (PyArray_NDIM(array) != 1 || i < 0 || i >= PyArray_DIM(array, 0)) return Ref();
  const char* data = static_cast<const char*>(PyArray_DATA(array)) + i * PyArray_STRIDE(array, 0);
  PyObject* item = nullptr;
  std::memcpy(&item, data, sizeof item);
  return Ref::borrow(item != nullptr ? item : Py_None);
}

Ref new_object_array(std::span<const Py_ssize_t> shape, std::vector<Ref> items) {
  require_numpy();
  std::vector<npy_intp> dims(shape.begin(), shape.end());
  Ref array = Ref::check(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_OBJECT));
  auto* raw = reinterpret_cast<PyArrayObject*>(array.get());
  if (static_cast<std::size_t>(PyArray_SIZE(raw)) != items.size()) {
    internal_fault("object array size does not match its items");
  }
  auto** slots = static_cast<PyObject**>(PyArray_DATA(raw));
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* previous = slots[i];
    slots[i] = items[i].release();
    Py_XDECREF(previous);
  }
  return array;
}

}  // namespace qvm::py
