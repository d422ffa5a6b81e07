// The few NumPy array operations the bindings need, through NumPy's C API
// (imported on first use, outside any native lock).
#pragma once

#include <cstddef>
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

}  // namespace qvm::py
