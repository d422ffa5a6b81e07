#include "python/binding/numpy_array.hpp"

#include <cstring>

// The API table stays private to this file (no unique symbol).
#include <numpy/arrayobject.h>

#include "error/internal_fault.hpp"
#include "python/binding/convert.hpp"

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

template <typename T>
Ref new_vector(std::span<const T> values, int type) {
  require_numpy();
  npy_intp length = static_cast<npy_intp>(values.size());
  Ref array = Ref::check(PyArray_SimpleNew(1, &length, type));
  if (!values.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(),
                values.size() * sizeof(T));
  }
  return array;
}

// A NumPy array of `ndim` dimensions and dtype float64 in native byte
// order, else TypeError.
PyArrayObject* f64_array(PyObject* object, int ndim) {
  if (!numpy_ready() || !PyArray_Check(object)) throw_downcast_error(object, "PyArray<T, D>");
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  if (PyArray_NDIM(array) != ndim) {
    throw_error(PyExc_TypeError, "dimensionality mismatch:\n from=" + std::to_string(PyArray_NDIM(array)) +
                                     ", to=" + std::to_string(ndim));
  }
  if (PyArray_TYPE(array) != NPY_FLOAT64 || !PyArray_ISNOTSWAPPED(array)) {
    Ref from = Ref::check(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(array))));
    throw_error(PyExc_TypeError, "type mismatch:\n from=" + str_text(from.get()) + ", to=float64");
  }
  return array;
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

Ref new_f64_array(std::span<const double> values) { return new_vector(values, NPY_FLOAT64); }

Ref new_u64_array(std::span<const std::uint64_t> values) { return new_vector(values, NPY_UINT64); }

F64MatrixView borrow_f64_matrix(PyObject* object) {
  PyArrayObject* array = f64_array(object, 2);
  F64MatrixView view;
  view.owner = Ref::borrow(object);
  view.data = static_cast<const char*>(PyArray_DATA(array));
  view.rows = static_cast<std::size_t>(PyArray_DIM(array, 0));
  view.cols = static_cast<std::size_t>(PyArray_DIM(array, 1));
  view.row_stride = PyArray_STRIDE(array, 0);
  view.col_stride = PyArray_STRIDE(array, 1);
  return view;
}

void check_f64_vector(PyObject* object) { f64_array(object, 1); }

std::vector<double> contiguous_f64_values(PyObject* object) {
  PyArrayObject* array = f64_array(object, 1);
  if (!(PyArray_IS_C_CONTIGUOUS(array) || PyArray_IS_F_CONTIGUOUS(array)) || PyArray_DATA(array) == nullptr) {
    throw_error(PyExc_TypeError, "The given array is not contiguous");
  }
  const auto* data = static_cast<const double*>(PyArray_DATA(array));
  return std::vector<double>(data, data + PyArray_SIZE(array));
}

}  // namespace qvm::py
