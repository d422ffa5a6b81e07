/*
 * Exposes PyQuboTranslator and PyQubo. to_qvm converts its optional arguments, then reads the
 * dense matrix. It requires the matrix to be one contiguous block and checks its shape. It then
 * builds the model with qubo_to_model. from_qvm copies a QuboMatrix out of the model under its
 * reader lock and wraps it in a PyQubo. Each PyQubo getter builds a new Python value on every
 * access, and `matrix` expands the stored triangle into a full array.
 */
#include "python/translate/qubo.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "error/internal_fault.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/translate/array_args.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// An optional parameter counts as absent both when it is not passed (nullptr) and when it is None.
bool given(PyObject* object) { return object != nullptr && object != Py_None; }

Ref qubo_to_qvm(const Args& args) {
  // Only `qubo` is required; the other four keep QuboInput's defaults when absent.
  static const Signature<5> kSignature("PyQuboTranslator.to_qvm", {"qubo", "offset", "variable_names", "name", "vtype"},
                                       5);
  auto [qubo_object, offset_object, names_object, name_object, vtype_object] = kSignature.bind(args);
  // qubo_matrix_argument accepts a two-dimensional float64 array, or else an int64 one; anything
  // else is refused with QuboType's union error.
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
  // The matrix must itself be one C or F block, and this is checked before its shape.
  require_contiguous(matrix.contiguous);
  // The view is a variant over element types. Every alternative carries rows and cols, so a
  // generic lambda reads them.
  const auto [rows, cols] = std::visit([](const auto& m) { return std::pair(m.rows, m.cols); }, matrix.view);
  // qubo_shape_error gives a message only when the shape is refused; that message is raised as
  // ValueError.
  if (auto problem = qubo_shape_error(rows, cols)) throw_error(PyExc_ValueError, *problem);
  // The view points into the array that `matrix.array` keeps alive, which stays in scope until
  // qubo_to_model has returned.
  input.matrix = matrix.view;
  return create_model_object(payload_from_model(qubo_to_model(input)));
}

Ref qubo_from_qvm(const Args& args) {
  static const Signature<1> kSignature("PyQuboTranslator.from_qvm", {"model"}, 1);
  auto [model_object] = kSignature.bind(args);
  const ModelHandle model = argument("model", [&] { return model_to_read(model_object); });
  QuboMatrix qubo;
  {
    // The lock covers only the extraction. The resulting QuboMatrix is a value that is then moved
    // into the new PyQubo.
    auto guard = model.read();
    qubo = qubo_from_model(*guard);
  }
  return PyQubo().create(std::move(qubo));
}

// A new row-major (n, n) float64 array written in place from the stored
// triangle: one allocation, each entry written once.
Ref qubo_matrix(PyObject* self) {
  require_numpy();  // imports NumPy: before the borrow
  auto qubo = PyQubo().borrow(self);
  const SymmetricMatrix& matrix = qubo->matrix;
  // The stored triangle must describe exactly n rows; any mismatch is an internal fault, not a
  // user error.
  if (matrix.side() != qubo->n) internal_fault("matrix values do not match its side");
  // write_full fills all n*n entries of the buffer in row-major order. For example, n = 3 gives
  // nine doubles, with both (0,2) and (2,0) taken from the same stored value.
  return new_f64_matrix(qubo->n, [&](std::span<double> out) { matrix.write_full(out.data()); });
}

Ref qubo_variable_names(PyObject* self) {
  auto qubo = PyQubo().borrow(self);
  // Each access builds a new list, so changing it leaves the record untouched.
  return list_of(qubo->variable_names, [](const std::string& name) { return str(name); });
}

Ref qubo_name(PyObject* self) { return str(PyQubo().borrow(self)->name); }
Ref qubo_offset(PyObject* self) { return float_value(PyQubo().borrow(self)->offset); }
// Each access creates a new PyVtype instance from the stored vtype's code.
Ref qubo_vtype(PyObject* self) { return PyVtype().create(vtype_code(PyQubo().borrow(self)->vtype)); }

}  // namespace

// PyQubo is read-only: it exposes only getters, with no methods.
Class<QuboMatrix>& PyQubo() {
  static Class<QuboMatrix> cls(ClassSpec{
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
