#include "python/translate/array_args.hpp"

#include <cstring>
#include <string>

// The API table stays private to this file (no unique symbol).
#include <numpy/arrayobject.h>

#include "error/internal_fault.hpp"
#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/convert.hpp"

namespace qvm::py {
namespace {

void require_numpy() {
  static bool ready = false;
  if (ready) return;
  if (PyArray_ImportNumPyAPI() < 0) throw_python_error();
  ready = true;
}

PyArrayObject* as_array(PyObject* object) { return reinterpret_cast<PyArrayObject*>(object); }

bool is_contiguous(PyArrayObject* array) { return PyArray_IS_C_CONTIGUOUS(array) || PyArray_IS_F_CONTIGUOUS(array); }

// The array itself, with the binding layer's texts for another class,
// another number of dimensions or a dtype not equivalent to `type`.
PyArrayObject* typed_array(PyObject* object, int ndim, int type, const char* type_name) {
  require_numpy();
  if (!PyArray_Check(object)) throw_downcast_error(object, "PyArray<T, D>");
  PyArrayObject* array = as_array(object);
  if (PyArray_NDIM(array) != ndim) {
    throw_error(PyExc_TypeError, "dimensionality mismatch:\n from=" + std::to_string(PyArray_NDIM(array)) +
                                     ", to=" + std::to_string(ndim));
  }
  PyArray_Descr* expected = PyArray_DescrFromType(type);
  if (expected == nullptr) throw_python_error();
  const bool equivalent = PyArray_EquivTypes(PyArray_DESCR(array), expected) != 0;
  Py_DECREF(expected);
  if (!equivalent) {
    Ref from = Ref::check(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(array))));
    throw_error(PyExc_TypeError, "type mismatch:\n from=" + str_text(from.get()) + ", to=" + type_name);
  }
  return array;
}

// The array, or a copy when its elements cannot be read as T in place
// (unaligned data or strides that are no whole number of elements). The copy
// is a plain ndarray: one of the argument's subclass would run its
// __array_finalize__, Python code that could change the arrays already read.
template <typename T>
Ref readable(PyArrayObject* array) {
  bool in_place = PyArray_ISALIGNED(array);
  const auto size = static_cast<npy_intp>(sizeof(T));
  for (int d = 0; d < PyArray_NDIM(array); ++d) in_place = in_place && PyArray_STRIDE(array, d) % size == 0;
  if (in_place) return Ref::borrow(reinterpret_cast<PyObject*>(array));
  Ref copy = Ref::check(PyArray_NewLikeArray(array, NPY_KEEPORDER, nullptr, 0));
  if (PyArray_CopyInto(as_array(copy.get()), array) < 0) throw_python_error();
  return copy;
}

template <typename T>
MatrixArgument matrix_of(PyObject* object, int type, const char* type_name) {
  PyArrayObject* checked = typed_array(object, 2, type, type_name);
  MatrixArgument out;
  out.contiguous = is_contiguous(checked);
  out.array = readable<T>(checked);
  PyArrayObject* array = as_array(out.array.get());
  constexpr auto kSize = static_cast<npy_intp>(sizeof(T));
  out.view = MatrixView<T>{static_cast<const T*>(PyArray_DATA(array)), static_cast<std::size_t>(PyArray_DIM(array, 0)),
                           static_cast<std::size_t>(PyArray_DIM(array, 1)), PyArray_STRIDE(array, 0) / kSize,
                           PyArray_STRIDE(array, 1) / kSize};
  return out;
}

template <typename T>
VectorArgument<T> vector_of(PyObject* object, int type, const char* type_name) {
  PyArrayObject* checked = typed_array(object, 1, type, type_name);
  VectorArgument<T> out;
  out.contiguous = is_contiguous(checked);
  out.array = readable<T>(checked);
  PyArrayObject* array = as_array(out.array.get());
  const auto length = static_cast<std::size_t>(PyArray_DIM(array, 0));
  // A length-1 array counts as contiguous whatever its stride; only its
  // first element is read.
  out.values = length == 0 ? std::span<const T>() : std::span<const T>(static_cast<const T*>(PyArray_DATA(array)), length);
  return out;
}

// The QuboType union: float64, else int64; `read` gives the argument.
template <typename Result, typename Read>
Result as_qubo_matrix(PyObject* object, Read&& read) {
  UnionFailures failures("QuboType", {"F64", "I64"});
  try {
    return read.template operator()<double>(object, NPY_FLOAT64, "float64");
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return read.template operator()<std::int64_t>(object, NPY_INT64, "int64");
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

Ref checked_array(PyObject* object, int ndim, int type, const char* type_name) {
  return Ref::borrow(reinterpret_cast<PyObject*>(typed_array(object, ndim, type, type_name)));
}

}  // namespace

Ref qubo_matrix_argument(PyObject* object) {
  return as_qubo_matrix<Ref>(object, []<typename T>(PyObject* o, int type, const char* type_name) {
    return checked_array(o, 2, type, type_name);
  });
}

MatrixArgument read_qubo_matrix(PyObject* array) {
  return as_qubo_matrix<MatrixArgument>(array, []<typename T>(PyObject* o, int type, const char* type_name) {
    return matrix_of<T>(o, type, type_name);
  });
}

Ref f64_vector_argument(PyObject* object) { return checked_array(object, 1, NPY_FLOAT64, "float64"); }

Ref u64_vector_argument(PyObject* object) { return checked_array(object, 1, NPY_UINT64, "uint64"); }

VectorArgument<double> read_f64_vector(PyObject* array) { return vector_of<double>(array, NPY_FLOAT64, "float64"); }

VectorArgument<std::uint64_t> read_u64_vector(PyObject* array) {
  return vector_of<std::uint64_t>(array, NPY_UINT64, "uint64");
}

void require_contiguous(bool contiguous) {
  if (!contiguous) throw_error(PyExc_TypeError, "The given array is not contiguous");
}

ModelHandle model_to_read(PyObject* object) {
  static const WrapperAttribute kModelCarrier("_m", "Expected (Py)Model");
  return extract_arg(PyModel(), kModelCarrier, object, [](const ModelPayload& p) { return p.model; });
}

std::vector<std::string> name_list_argument(PyObject* object) {
  std::vector<std::string> names;
  const Py_ssize_t hint = PySequence_Check(object) && !PyUnicode_Check(object) ? PySequence_Size(object) : -1;
  if (hint > 0) names.reserve(static_cast<std::size_t>(hint));
  if (hint < 0) PyErr_Clear();
  for_each_in_sequence(object, [&](PyObject* item) { names.emplace_back(to_str(item)); });
  return names;
}

Ref new_f64_matrix(std::span<const double> values, std::size_t n) {
  require_numpy();
  if (values.size() != n * n) internal_fault("matrix values do not match its side");
  npy_intp dims[2] = {static_cast<npy_intp>(n), static_cast<npy_intp>(n)};
  Ref array = Ref::check(PyArray_SimpleNew(2, dims, NPY_FLOAT64));
  if (!values.empty()) std::memcpy(PyArray_DATA(as_array(array.get())), values.data(), values.size() * sizeof(double));
  return array;
}

}  // namespace qvm::py
