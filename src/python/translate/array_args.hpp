// The arguments of the array translators: matrices and vectors read in
// place through NumPy's C API, name lists, and the matrices handed out.
//
// A NumPy array argument is taken in two steps. Converting it checks its
// class, dimensions and dtype and keeps a reference. Python code that a
// later conversion runs (an offset's __float__, a name sequence's
// __getitem__) may still resize, reshape or retype the array and free its
// buffer, so its data pointer is taken only once every argument is
// converted: reading checks the array again and takes the pointer, and no
// Python code runs between that pointer and its last use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "python/binding/ref.hpp"
#include "python/model/model.hpp"
#include "translate/qubo.hpp"

namespace qvm::py {

// The QUBO matrix argument: a two-dimensional array (or subclass) whose
// dtype is equivalent to float64, else one equivalent to int64; anything
// else is the union error of QuboType.
Ref qubo_matrix_argument(PyObject* object);

// A matrix argument read in place. `array` keeps the array alive for the
// call (an aligned copy of an array whose elements are not aligned).
struct MatrixArgument {
  Ref array;
  QuboMatrixView view;
  bool contiguous = false;  // the argument itself is one C or F block
};

// The converted QUBO matrix, checked again as at conversion and read.
MatrixArgument read_qubo_matrix(PyObject* array);

// One-dimensional float64 and uint64 array arguments (dtype equivalence,
// no conversion); another class, dimension count or dtype raises TypeError.
Ref f64_vector_argument(PyObject* object);
Ref u64_vector_argument(PyObject* object);

// A one-dimensional array argument read in place.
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

// The model argument of from_qvm: a PyModel or an object whose `_m` holds
// one, else TypeError "Expected (Py)Model". The translators only read the
// model, under its reader lock, so they read the caller's model in place
// rather than a copy.
ModelHandle model_to_read(PyObject* object);

// A sequence of str (a str itself is refused) as a list of names.
std::vector<std::string> name_list_argument(PyObject* object);

// A new row-major (n, n) float64 array holding a copy of the values.
Ref new_f64_matrix(std::span<const double> values, std::size_t n);

}  // namespace qvm::py
