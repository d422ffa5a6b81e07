// NumPy arrays in and out. Only numpy_array.cpp includes NumPy's headers;
// the NumPy C interface is imported on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "python/binding/ref.hpp"

namespace qvm::py {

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

// Exactly a NumPy array of two dimensions and dtype float64; anything else
// gives TypeError (the downcast error naming 'PyArray<T, D>').
F64MatrixView borrow_f64_matrix(PyObject* object);

// A one-dimensional float64 NumPy array's values; other objects give the
// downcast error naming 'PyArray<T, D>', a non-contiguous array TypeError
// "The given array is not contiguous".
std::vector<double> contiguous_f64_values(PyObject* object);

}  // namespace qvm::py
