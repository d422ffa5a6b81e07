// Iteration for classes with a subscript but no __iter__: the interpreter's
// old sequence protocol without making the class a sequence.
#pragma once

#include "python/binding/ref.hpp"

namespace qvm::py {

// The iterator slot such a class gets: a new iterator that yields
// object[0], object[1], ... (Python int keys, through the subscript) and ends
// when the subscript raises IndexError or StopIteration; any other error
// propagates. Null with the interpreter's error set on failure.
PyObject* subscript_iterator(PyObject* object);

}  // namespace qvm::py
