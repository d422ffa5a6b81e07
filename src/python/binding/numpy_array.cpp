/*
 * Implements the NumPy array operations for the bindings through NumPy's C API, whose table is
 * imported at most once and whose cached result every check and maker consults first. Arguments
 * pass through typed_array, which checks class, dimensions and dtype equivalence;
 * read_numeric_array then turns the checked array into a data pointer, shape and element strides,
 * going through readable, which copies the array when its elements cannot be read in place. The
 * makers allocate with PyArray_SimpleNew after require_numpy and fill the buffer directly: a
 * memcpy for vectors, a caller's callback for square matrices, stolen references for object
 * arrays.
 */
#include "python/binding/numpy_array.hpp"

#include <cstring>
#include <string>

// The API table stays private to this file (no unique symbol).
#include <numpy/arrayobject.h>

#include "error/internal_fault.hpp"
#include "python/binding/convert.hpp"

namespace qvm::py {
namespace {

// NumPy's C API table, imported once; false when NumPy cannot be imported
// (its error is cleared).
bool numpy_ready() {
  // A function-local static runs the import once; its result, false included, is kept, so a failed
  // import is never retried here.
  static bool ready = [] {
    if (PyArray_ImportNumPyAPI() < 0) {
      PyErr_Clear();
      return false;
    }
    return true;
  }();
  return ready;
}

}  // namespace

void require_numpy() {
  if (numpy_ready()) return;
  // Import again to raise the interpreter's own ImportError.
  Ref module = Ref::check(PyImport_ImportModule("numpy"));
  internal_fault("NumPy's C API is unavailable");
}

namespace {

PyArrayObject* as_array(PyObject* object) { return reinterpret_cast<PyArrayObject*>(object); }

// Either layout is one block of memory, so both count as contiguous for the callers' fast paths.
bool is_contiguous(PyArrayObject* array) {
  return PyArray_IS_C_CONTIGUOUS(array) || PyArray_IS_F_CONTIGUOUS(array);
}

struct ElementType {
  int type;
  const char* name;
  npy_intp size;
};

// The size is used to turn byte strides into element strides; a value outside the three
// enumerators reaches internal_fault.
ElementType element_type(ArrayElement element) {
  switch (element) {
    case ArrayElement::F64:
      return {NPY_FLOAT64, "float64", sizeof(double)};
    case ArrayElement::I64:
      return {NPY_INT64, "int64", sizeof(std::int64_t)};
    case ArrayElement::U64:
      return {NPY_UINT64, "uint64", sizeof(std::uint64_t)};
  }
  internal_fault("unknown array element type");
}

// The array itself, with the binding layer's texts for another class,
// another number of dimensions or a dtype not equivalent to the element
// type (an array's class can only be NumPy's when NumPy imports).
PyArrayObject* typed_array(PyObject* object, int ndim, ArrayElement element) {
  // numpy_ready comes first because PyArray_Check needs the imported API table.
  if (!numpy_ready() || !PyArray_Check(object)) throw_downcast_error(object, "PyArray<T, D>");
  PyArrayObject* array = as_array(object);
  if (PyArray_NDIM(array) != ndim) {
    throw_error(PyExc_TypeError, "dimensionality mismatch:\n from=" + std::to_string(PyArray_NDIM(array)) +
                                     ", to=" + std::to_string(ndim));
  }
  const ElementType type = element_type(element);
  PyArray_Descr* expected = PyArray_DescrFromType(type.type);
  if (expected == nullptr) throw_python_error();
  const bool equivalent = PyArray_EquivTypes(PyArray_DESCR(array), expected) != 0;
  // The descriptor is released before either outcome, so the mismatch throw below does not leak
  // it.
  Py_DECREF(expected);
  if (!equivalent) {
    Ref from = Ref::check(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(array))));
    throw_error(PyExc_TypeError, "type mismatch:\n from=" + str_text(from.get()) + ", to=" + type.name);
  }
  return array;
}

// The array, or a copy when its elements cannot be read in place (unaligned
// data or strides that are no whole number of elements). The copy is a
// plain ndarray: one of the argument's subclass would run its
// __array_finalize__, Python code that could change the arrays already read.
Ref readable(PyArrayObject* array, npy_intp element_size) {
  // For example, with 8-byte elements a byte stride of 16 or -8 reads in place, while a stride of
  // 12 forces a copy.
  bool in_place = PyArray_ISALIGNED(array);
  for (int d = 0; d < PyArray_NDIM(array); ++d) {
    in_place = in_place && PyArray_STRIDE(array, d) % element_size == 0;
  }
  if (in_place) return Ref::borrow(reinterpret_cast<PyObject*>(array));
  // NPY_KEEPORDER keeps the source's memory order, the null descriptor keeps its dtype, and subok
  // 0 makes the copy a plain ndarray.
  Ref copy = Ref::check(PyArray_NewLikeArray(array, NPY_KEEPORDER, nullptr, 0));
  if (PyArray_CopyInto(as_array(copy.get()), array) < 0) throw_python_error();
  return copy;
}

template <typename T>
Ref new_vector(std::span<const T> values, int type) {
  require_numpy();
  npy_intp length = static_cast<npy_intp>(values.size());
  Ref array = Ref::check(PyArray_SimpleNew(1, &length, type));
  // The copy is skipped for an empty span, whose data pointer need not point anywhere.
  if (!values.empty()) {
    std::memcpy(PyArray_DATA(as_array(array.get())), values.data(), values.size() * sizeof(T));
  }
  return array;
}

template <typename T>
VectorArgument<T> read_vector(PyObject* object, ArrayElement element) {
  const NumericArrayRead read = read_numeric_array(object, 1, element);
  VectorArgument<T> out;
  out.array = read.array;
  out.contiguous = read.contiguous;
  // A zero-length array leaves values empty, so its data pointer is never wrapped; otherwise the
  // span covers shape[0] consecutive elements, and the contiguous flag tells the caller whether
  // that matches the layout.
  if (read.shape[0] != 0) out.values = std::span<const T>(static_cast<const T*>(read.data), read.shape[0]);
  return out;
}

}  // namespace

bool is_object_array(PyObject* object, int ndim) {
  if (!numpy_ready() || !PyArray_Check(object)) return false;
  PyArrayObject* array = as_array(object);
  return PyArray_NDIM(array) == ndim && PyArray_EquivTypenums(PyArray_TYPE(array), NPY_OBJECT);
}

Py_ssize_t object_array_length(PyObject* array) { return PyArray_DIM(as_array(array), 0); }

Ref object_array_item(PyObject* object, Py_ssize_t i) {
  PyArrayObject* array = as_array(object);
  // The bounds are checked again on every read, since the array may have been resized since its
  // length was taken.
  if (PyArray_NDIM(array) != 1 || i < 0 || i >= PyArray_DIM(array, 0)) return Ref();
  const char* data = static_cast<const char*>(PyArray_DATA(array)) + i * PyArray_STRIDE(array, 0);
  PyObject* item = nullptr;
  // The slot is copied byte-wise because its address, built from the stride, need not be aligned
  // for a pointer.
  std::memcpy(&item, data, sizeof item);
  return Ref::borrow(item != nullptr ? item : Py_None);
}

Ref new_object_array(std::span<const Py_ssize_t> shape, std::vector<Ref> items) {
  require_numpy();
  std::vector<npy_intp> dims(shape.begin(), shape.end());
  Ref array = Ref::check(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_OBJECT));
  PyArrayObject* raw = as_array(array.get());
  // The item count must equal the product of the shape: shape {2, 3} needs six items.
  if (static_cast<std::size_t>(PyArray_SIZE(raw)) != items.size()) {
    internal_fault("object array size does not match its items");
  }
  auto** slots = static_cast<PyObject**>(PyArray_DATA(raw));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each slot's initial content, possibly null, is released only after the stolen reference has
    // replaced it.
    PyObject* previous = slots[i];
    slots[i] = items[i].release();
    Py_XDECREF(previous);
  }
  return array;
}

Ref new_f64_array(std::span<const double> values) { return new_vector(values, NPY_FLOAT64); }

Ref new_u64_array(std::span<const std::uint64_t> values) { return new_vector(values, NPY_UINT64); }

Ref new_f64_matrix(std::size_t n, const std::function<void(std::span<double>)>& fill) {
  require_numpy();
  // For n = 3 the array is 3 by 3, and fill receives a span of nine doubles.
  npy_intp dims[2] = {static_cast<npy_intp>(n), static_cast<npy_intp>(n)};
  Ref array = Ref::check(PyArray_SimpleNew(2, dims, NPY_FLOAT64));
  fill(std::span<double>(static_cast<double*>(PyArray_DATA(as_array(array.get()))), n * n));
  return array;
}

Ref numeric_array_argument(PyObject* object, int ndim, ArrayElement element) {
  return Ref::borrow(reinterpret_cast<PyObject*>(typed_array(object, ndim, element)));
}

NumericArrayRead read_numeric_array(PyObject* object, int ndim, ArrayElement element) {
  // shape and strides in NumericArrayRead have room for two axes only.
  if (ndim < 1 || ndim > 2) internal_fault("numeric array arguments have one or two dimensions");
  PyArrayObject* checked = typed_array(object, ndim, element);
  const npy_intp size = element_type(element).size;
  NumericArrayRead out;
  // Contiguity is judged on the argument itself, before readable may replace it with a copy.
  out.contiguous = is_contiguous(checked);
  out.array = readable(checked, size);
  PyArrayObject* array = as_array(out.array.get());
  out.data = PyArray_DATA(array);
  for (int d = 0; d < ndim; ++d) {
    const auto axis = static_cast<std::size_t>(d);
    out.shape[axis] = static_cast<std::size_t>(PyArray_DIM(array, d));
    // readable guarantees the byte stride divides by the element size: a stride of -16 bytes on
    // float64 gives -2 elements.
    out.strides[axis] = PyArray_STRIDE(array, d) / size;
  }
  return out;
}

Ref f64_vector_argument(PyObject* object) { return numeric_array_argument(object, 1, ArrayElement::F64); }

Ref u64_vector_argument(PyObject* object) { return numeric_array_argument(object, 1, ArrayElement::U64); }

VectorArgument<double> read_f64_vector(PyObject* array) {
  return read_vector<double>(array, ArrayElement::F64);
}

VectorArgument<std::uint64_t> read_u64_vector(PyObject* array) {
  return read_vector<std::uint64_t>(array, ArrayElement::U64);
}

void require_contiguous(bool contiguous) {
  if (!contiguous) throw_error(PyExc_TypeError, "The given array is not contiguous");
}

F64MatrixView borrow_f64_matrix(PyObject* object) {
  PyArrayObject* array = typed_array(object, 2, ArrayElement::F64);
  F64MatrixView view;
  // The view holds its own reference to the array; data is used unaligned and uncopied, with
  // strides kept in bytes.
  view.owner = Ref::borrow(object);
  view.data = static_cast<const char*>(PyArray_DATA(array));
  view.rows = static_cast<std::size_t>(PyArray_DIM(array, 0));
  view.cols = static_cast<std::size_t>(PyArray_DIM(array, 1));
  view.row_stride = PyArray_STRIDE(array, 0);
  view.col_stride = PyArray_STRIDE(array, 1);
  return view;
}

void check_f64_vector(PyObject* object) { typed_array(object, 1, ArrayElement::F64); }

std::vector<double> contiguous_f64_values(PyObject* object) {
  PyArrayObject* array = typed_array(object, 1, ArrayElement::F64);
  // A null data pointer also gives the not-contiguous TypeError.
  require_contiguous(is_contiguous(array) && PyArray_DATA(array) != nullptr);
  // Copied byte-wise: the buffer need not be aligned for double.
  std::vector<double> values(static_cast<std::size_t>(PyArray_SIZE(array)));
  // The memcpy runs only when there are elements to copy.
  if (!values.empty()) std::memcpy(values.data(), PyArray_DATA(array), values.size() * sizeof(double));
  return values;
}

}  // namespace qvm::py
