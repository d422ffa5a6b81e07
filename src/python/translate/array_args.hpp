// The arguments of the array translators beside the NumPy toolkit
// (binding/numpy_array.hpp, which reads the vectors): the QUBO matrix, the
// model to read and name lists.
#pragma once

#include <string>
#include <vector>

#include "python/binding/numpy_array.hpp"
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

// The model argument of from_qvm: a PyModel or an object whose `_m` holds
// one, else TypeError "Expected (Py)Model". The translators only read the
// model, under its reader lock, so they read the caller's model in place
// rather than a copy.
ModelHandle model_to_read(PyObject* object);

// A sequence of str (a str itself is refused) as a list of names.
std::vector<std::string> name_list_argument(PyObject* object);

}  // namespace qvm::py
