// The NumPy array operations the bindings need, through NumPy's C API
// (imported on first use, outside any native lock): object arrays, new
// arrays handed out, and numeric array arguments read in place.
//
// A numeric array argument is taken in two steps. Converting it checks its
// class, dimensions and dtype and keeps a reference. Python code that a
// later conversion runs (an offset's __float__, a name sequence's
// __getitem__) may still resize, reshape or retype the array and free its
// buffer, so its data pointer is taken only once every argument is
// converted: reading checks the array again and takes the pointer, and no
// Python code runs between that pointer and its last use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Makes NumPy's C API ready (importing NumPy: Python code), or raises
// NumPy's own ImportError. The array makers call it themselves; a caller
// that makes an array while it holds a borrow calls it first.
void require_numpy();

// New one-dimensional, C-contiguous arrays owning a copy of the values.
Ref new_f64_array(std::span<const double> values);
Ref new_u64_array(std::span<const std::uint64_t> values);
// A new row-major (n, n) float64 array whose n * n values `fill` writes in
// place, every one of them (the array starts uninitialised): one allocation,
// no copy. No Python code may run inside `fill`.
Ref new_f64_matrix(std::size_t n, const std::function<void(std::span<double>)>& fill);

// The element types of numeric array arguments; a type mismatch names them
// "float64", "int64" and "uint64".
enum class ArrayElement { F64, I64, U64 };

// A numeric array argument checked as at conversion: exactly a NumPy array
// (or subclass) of `ndim` dimensions whose dtype is equivalent to the
// element type. Anything else gives TypeError: the downcast error naming
// 'PyArray<T, D>', "dimensionality mismatch:\n from={ndim}, to={ndim}" or
// "type mismatch:\n from={dtype}, to={element}". The result is the argument.
Ref numeric_array_argument(PyObject* object, int ndim, ArrayElement element);

// A numeric array argument (one or two dimensions) checked again and read
// in place. `array` keeps the data alive for the call: the argument, or a
// plain aligned copy when its elements cannot be read in place.
struct NumericArrayRead {
  Ref array;
  const void* data = nullptr;
  std::size_t shape[2] = {0, 0};
  std::ptrdiff_t strides[2] = {0, 0};  // in elements
  bool contiguous = false;             // the argument itself is one C or F block
};
NumericArrayRead read_numeric_array(PyObject* object, int ndim, ArrayElement element);

// One-dimensional float64 and uint64 array arguments (numeric_array_argument).
Ref f64_vector_argument(PyObject* object);
Ref u64_vector_argument(PyObject* object);

// A one-dimensional array argument read in place: its values from the first
// element on (a length-1 array counts as contiguous whatever its stride).
template <typename T>
struct VectorArgument {
  Ref array;
  std::span<const T> values;
  bool contiguous = false;
};

// A converted vector, checked again as at conversion and read.
VectorArgument<double> read_f64_vector(PyObject* array);
VectorArgument<std::uint64_t> read_u64_vector(PyObject* array);

// TypeError "The given array is not contiguous" unless the argument was
// stored as one row-major or column-major block.
void require_contiguous(bool contiguous);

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

// A two-dimensional float64 argument as numeric_array_argument checks it,
// viewed in place.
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
