// The arguments of the array translators: matrices and vectors read in
// place through NumPy's C API, name lists, and the matrices handed out.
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

// A matrix argument read in place. `array` keeps the array alive for the
// call (an aligned copy of an array whose elements are not aligned).
struct MatrixArgument {
  Ref array;
  QuboMatrixView view;
  bool contiguous = false;  // the argument itself is one C or F block
};

// The QUBO matrix: a two-dimensional array (or subclass) whose dtype is
// equivalent to float64, else one equivalent to int64; anything else is the
// union error of QuboType.
MatrixArgument qubo_matrix_argument(PyObject* object);

// A one-dimensional array argument read in place.
template <typename T>
struct VectorArgument {
  Ref array;
  std::span<const T> values;
  bool contiguous = false;
};

// One-dimensional float64 and uint64 arrays (dtype equivalence, no
// conversion); another class, dimension count or dtype raises TypeError.
VectorArgument<double> f64_vector_argument(PyObject* object);
VectorArgument<std::uint64_t> u64_vector_argument(PyObject* object);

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
