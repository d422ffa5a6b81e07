/*
 * These functions convert Python arguments for translation. QUBO matrices are accepted as float64
 * or int64 two-dimensional arrays, the model is extracted from a PyModel argument, and name lists
 * are read from sequences.
 */
#include "python/translate/array_args.hpp"

#include <cstdint>
#include <string>

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/convert.hpp"

namespace qvm::py {
namespace {

// The QuboType union: float64, else int64; `read(object, element)` gives
// the argument for one element type.
template <typename Result, typename Read>
Result as_qubo_matrix(PyObject* object, Read&& read) {
  UnionFailures failures("QuboType", {"F64", "I64"});
  // float64 is tried first, and the int64 read runs only if that raised. When both fail,
  // failures.raise reports the QuboType union error with both failures.
  try {
    return read.template operator()<double>(object, ArrayElement::F64);
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return read.template operator()<std::int64_t>(object, ArrayElement::I64);
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

template <typename T>
MatrixArgument matrix_of(PyObject* object, ArrayElement element) {
  // Exactly two dimensions are requested. The array reference is kept beside the view, which
  // points into its data, with strides taken as read.
  const NumericArrayRead read = read_numeric_array(object, 2, element);
  MatrixArgument out;
  out.array = read.array;
  out.contiguous = read.contiguous;
  out.view = MatrixView<T>{static_cast<const T*>(read.data), read.shape[0], read.shape[1], read.strides[0],
                           read.strides[1]};
  return out;
}

}  // namespace

Ref qubo_matrix_argument(PyObject* object) {
  return as_qubo_matrix<Ref>(object, []<typename T>(PyObject* o, ArrayElement element) {
    return numeric_array_argument(o, 2, element);
  });
}

MatrixArgument read_qubo_matrix(PyObject* array) {
  return as_qubo_matrix<MatrixArgument>(
      array, []<typename T>(PyObject* o, ArrayElement element) { return matrix_of<T>(o, element); });
}

ModelHandle model_to_read(PyObject* object) {
  static const WrapperAttribute kModelCarrier("_m", "Expected (Py)Model");
  return extract_arg(PyModel(), kModelCarrier, object, [](const ModelPayload& p) { return p.model; });
}

std::vector<std::string> name_list_argument(PyObject* object) {
  std::vector<std::string> names;
  // The size is only a reserve hint. A str or a non-sequence gives -1, and any error from
  // PySequence_Size is cleared; a three-item list, for example, reserves three.
  const Py_ssize_t hint = PySequence_Check(object) && !PyUnicode_Check(object) ? PySequence_Size(object) : -1;
  if (hint > 0) names.reserve(static_cast<std::size_t>(hint));
  if (hint < 0) PyErr_Clear();
  for_each_in_sequence(object, [&](PyObject* item) { names.emplace_back(to_str(item)); });
  return names;
}

}  // namespace qvm::py
