#include "python/translate/qubo.hpp"

#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "error/internal_fault.hpp"
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/translate/array_args.hpp"
#include "python/types/enumeration.hpp"

// The API table stays private to this file (no unique symbol).
#include <numpy/arrayobject.h>

namespace qvm::py {
namespace {

bool given(PyObject* object) { return object != nullptr && object != Py_None; }

Ref qubo_to_qvm(const Args& args) {
  static const Signature<5> kSignature("PyQuboTranslator.to_qvm", {"qubo", "offset", "variable_names", "name", "vtype"},
                                       5);
  auto [qubo_object, offset_object, names_object, name_object, vtype_object] = kSignature.bind(args);
  const Ref matrix_array = argument("qubo", [&] { return qubo_matrix_argument(qubo_object); });
  QuboInput input;
  if (given(offset_object)) input.offset = argument("offset", [&] { return to_f64(offset_object); });
  if (given(names_object)) {
    input.variable_names = argument("variable_names", [&] { return name_list_argument(names_object); });
  }
  if (given(name_object)) input.name = std::string(argument("name", [&] { return to_str(name_object); }));
  if (given(vtype_object)) {
    input.vtype = static_cast<Vtype>(argument("vtype", [&] { return PyVtype().extract(vtype_object); }));
  }

  // The conversions above may have run Python code that changed the
  // matrix: it is read only now, and no Python code runs until the model
  // is built.
  const MatrixArgument matrix = argument("qubo", [&] { return read_qubo_matrix(matrix_array.get()); });
  require_contiguous(matrix.contiguous);
  const auto [rows, cols] = std::visit([](const auto& m) { return std::pair(m.rows, m.cols); }, matrix.view);
  if (auto problem = qubo_shape_error(rows, cols)) throw_error(PyExc_ValueError, *problem);
  input.matrix = matrix.view;
  return create_model_object(payload_from_model(qubo_to_model(input)));
}

void require_numpy() {
  static bool ready = false;
  if (ready) return;
  if (PyArray_ImportNumPyAPI() < 0) throw_python_error();
  ready = true;
}

double* matrix_data(const Ref& array) {
  return static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
}

// A new row-major (n, n) float64 array, not initialised.
Ref new_matrix_array(std::size_t n) {
  require_numpy();
  npy_intp dims[2] = {static_cast<npy_intp>(n), static_cast<npy_intp>(n)};
  return Ref::check(PyArray_SimpleNew(2, dims, NPY_FLOAT64));
}

// The array for the first read of `matrix` of a dense model with `side`
// rows, or none when it cannot be made: that read then builds its own, and
// any failure (no memory) surfaces there, as it would without this one.
Ref try_new_matrix_array(std::size_t side) {
  if (side == 0) return Ref();
  try {
    return new_matrix_array(side);
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
    return Ref();
  }
}

QuboMatrix matrix_of_model(const ModelHandle& model, std::span<double> full) {
  auto guard = model.read();
  return qubo_from_model(*guard, full);
}

Ref qubo_from_qvm(const Args& args) {
  static const Signature<1> kSignature("PyQuboTranslator.from_qvm", {"model"}, 1);
  auto [model_object] = kSignature.bind(args);
  const ModelHandle model = argument("model", [&] { return model_to_read(model_object); });
  // A dense matrix is written out whole while its rows are built, into the
  // array the first read of `matrix` hands out; the array is made (a Python
  // object) before the model is locked again to be read.
  const std::size_t side = [&] {
    auto guard = model.read();
    return qubo_dense_side(*guard);
  }();
  Ref first_matrix = getenv("QM_NOPREP") ? Ref() : try_new_matrix_array(side);
  QuboPayload payload;
  if (first_matrix) {
    try {
      payload.qubo = matrix_of_model(model, std::span(matrix_data(first_matrix), side * side));
    } catch (const std::bad_alloc&) {
      // The stored rows may fit without the array beside them.
      first_matrix = Ref();
    }
  }
  if (!first_matrix) {
    payload.qubo = matrix_of_model(model, {});
  } else if (payload.qubo.n != side) {
    first_matrix = Ref();  // the environment changed in between: nothing was written
  }
  payload.first_matrix = std::move(first_matrix);
  return PyQubo().create(std::move(payload));
}

// The array from_qvm prepared, handed out once; none after that.
Ref take_first_matrix(PyObject* self) {
  auto qubo = PyQubo().try_borrow_mut(self);
  if (!qubo) return Ref();
  return std::exchange((*qubo)->first_matrix, Ref());
}

// A new row-major (n, n) float64 array: the one from_qvm prepared on the
// first read, else written in place from the stored triangle (one
// allocation, each entry written once).
Ref qubo_matrix(PyObject* self) {
  if (Ref first = take_first_matrix(self)) return first;
  auto qubo = PyQubo().borrow(self);
  const SymmetricMatrix& matrix = qubo->qubo.matrix;
  if (matrix.side() != qubo->qubo.n) internal_fault("matrix values do not match its side");
  Ref array = new_matrix_array(qubo->qubo.n);
  matrix.write_full(matrix_data(array));
  return array;
}

Ref qubo_variable_names(PyObject* self) {
  auto qubo = PyQubo().borrow(self);
  return list_of(qubo->qubo.variable_names, [](const std::string& name) { return str(name); });
}

Ref qubo_name(PyObject* self) { return str(PyQubo().borrow(self)->qubo.name); }
Ref qubo_offset(PyObject* self) { return float_value(PyQubo().borrow(self)->qubo.offset); }
Ref qubo_vtype(PyObject* self) { return PyVtype().create(vtype_code(PyQubo().borrow(self)->qubo.vtype)); }

}  // namespace

Class<QuboPayload>& PyQubo() {
  static Class<QuboPayload> cls(ClassSpec{
      .name = "PyQubo",
      .getset = {getter<&qubo_matrix>("matrix", "Return the QUBO matrix as a dense NumPy array."),
                 getter<&qubo_variable_names>("variable_names", "Return the variable names in matrix order."),
                 getter<&qubo_name>("name", "Return the QUBO name."),
                 getter<&qubo_offset>("offset", "Return the constant offset term."),
                 getter<&qubo_vtype>("vtype", "Return the shared variable type for the QUBO.")},
  });
  return cls;
}

Class<std::monostate>& PyQuboTranslator() {
  static Class<std::monostate> cls(ClassSpec{
      .name = "PyQuboTranslator",
      .methods = {static_method<&qubo_to_qvm>("to_qvm",
                                              "to_qvm(qubo, offset, variable_names, name, vtype)\n--\n\n"
                                              "Translate a dense QUBO matrix into a QuorvelModel model."),
                  static_method<&qubo_from_qvm>("from_qvm",
                                                "from_qvm(model)\n--\n\n"
                                                "Extract a dense QUBO representation from a compatible QuorvelModel "
                                                "model.")},
  });
  return cls;
}

}  // namespace qvm::py
