// The few NumPy array operations the bindings need, through NumPy's C API
// (imported on first use, outside any native lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "python/binding/ref.hpp"

namespace qvm::py {

// True for a NumPy array (or subclass) of `ndim` dimensions whose element
// type is equivalent to NumPy's object type. Never raises; false when NumPy
// is not installed.
bool is_object_array(PyObject* object, int ndim);

// The number of elements of a one-dimensional array.
Py_ssize_t object_array_length(PyObject* array);

// A new reference to element i of a one-dimensional object array read in
// place through its strides (an unset element reads as None); an index
// that is no longer inside the array (Python code may have resized it
// between two reads) gives an empty Ref.
Ref object_array_item(PyObject* array, Py_ssize_t i);

// A new C-contiguous object array of the shape whose elements, in C order,
// are the given references (stolen). `items` holds one entry per element.
Ref new_object_array(std::span<const Py_ssize_t> shape, std::vector<Ref> items);

// New one-dimensional, C-contiguous arrays owning a copy of the values.
Ref new_f64_array(std::span<const double> values);
Ref new_u64_array(std::span<const std::uint64_t> values);

// A read-only borrow of a two-dimensional float64 array for the rest of a
// call: `owner` keeps the array alive, strides are in bytes.
struct F64MatrixView {
  Ref owner;
  const char* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
};

// Exactly a NumPy array of two dimensions and dtype float64 (native byte
// order); anything else gives TypeError (the downcast error naming
// 'PyArray<T, D>', or the dimension or type mismatch).
F64MatrixView borrow_f64_matrix(PyObject* object);

// The type check of contiguous_f64_values alone (no contiguity check, no
// read): a one-dimensional float64 NumPy array passes, anything else gives
// its TypeError.
void check_f64_vector(PyObject* object);

// A one-dimensional float64 NumPy array's values, as borrow_f64_matrix
// checks them; a non-contiguous array gives TypeError "The given array is
// not contiguous".
std::vector<double> contiguous_f64_values(PyObject* object);

}  // namespace qvm::py
