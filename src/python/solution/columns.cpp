// PySolution column editing: add_var, add_vars, remove_var, remove_vars.
#include "core/solution_variable_column.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/arguments.hpp"
#include "python/solution/solution.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// A str becomes an owned copy of its text; any other object goes through variable_key, which
// reports a key that is neither str nor a variable.
ColumnKey column_key(PyObject* object) {
  if (PyUnicode_Check(object)) return std::string(to_str(object));
  return variable_key(object);
}

std::vector<ColumnKey> column_keys(PyObject* object) {
  std::vector<ColumnKey> keys;
  for_each_in_sequence(object, [&](PyObject* item) { keys.push_back(column_key(item)); });
  return keys;
}

std::vector<double> float_values(PyObject* object) {
  std::vector<double> out;
  for_each_in_sequence(object, [&](PyObject* item) { out.push_back(to_f64(item)); });
  return out;
}

// None or an omitted item gives no vtype, left to the core's column functions to handle.
std::optional<Vtype> optional_vtype(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  return vtype_argument(object);
}

Ref add_var(PyObject* self, const Args& args) {
  static const Signature<3> signature("PySolution.add_var", {"var", "data", "vtype"}, 3);
  // The mutable borrow is taken before binding and converting, so it is held throughout the
  // conversions below.
  auto receiver = PySolution().borrow_mut(self);
  auto [var_o, data_o, vtype_o] = signature.bind(args);
  // Each conversion is wrapped in `argument` with its parameter's name. They run in parameter
  // order, and the first failure stops the call before the solution is written.
  const ColumnKey key = argument("var", [&] { return column_key(var_o); });
  std::vector<double> values = argument("data", [&] { return float_values(data_o); });
  const std::optional<Vtype> vtype = argument("vtype", [&] { return optional_vtype(vtype_o); });
  put_keyed_column(*receiver->solution.write(), key, std::move(values), vtype);
  return none();
}

Ref add_vars(PyObject* self, const Args& args) {
  static const Signature<3> signature("PySolution.add_vars", {"vars", "data", "vtypes"}, 3);
  auto receiver = PySolution().borrow_mut(self);
  auto [vars_o, data_o, vtypes_o] = signature.bind(args);
  const std::vector<ColumnKey> keys = argument("vars", [&] { return column_keys(vars_o); });
  // `data` is a sequence of sequences, converted to one inner vector of floats per item.
  std::vector<std::vector<double>> data = argument("data", [&] {
    std::vector<std::vector<double>> out;
    for_each_in_sequence(data_o, [&](PyObject* item) { out.push_back(float_values(item)); });
    return out;
  });
  // None for `vtypes` leaves the whole optional empty, while a list of Nones gives one empty vtype
  // per item.
  std::optional<std::vector<std::optional<Vtype>>> vtypes;
  if (is_given(vtypes_o)) {
    vtypes = argument("vtypes", [&] {
      std::vector<std::optional<Vtype>> out;
      for_each_in_sequence(vtypes_o, [&](PyObject* item) { out.push_back(optional_vtype(item)); });
      return out;
    });
  }
  put_keyed_columns(*receiver->solution.write(), keys, std::move(data), vtypes);
  return none();
}

Ref remove_var(PyObject* self, const Args& args) {
  static const Signature<1> signature("PySolution.remove_var", {"var"}, 1);
  auto receiver = PySolution().borrow_mut(self);
  auto [var_o] = signature.bind(args);
  const ColumnKey key = argument("var", [&] { return column_key(var_o); });
  remove_keyed_column(*receiver->solution.write(), key);
  return none();
}

// The keys are collected in full before remove_keyed_columns is called, so a bad key stops the
// call before any column is removed.
Ref remove_vars(PyObject* self, const Args& args) {
  static const Signature<1> signature("PySolution.remove_vars", {"vars"}, 1);
  auto receiver = PySolution().borrow_mut(self);
  auto [vars_o] = signature.bind(args);
  const std::vector<ColumnKey> keys = argument("vars", [&] { return column_keys(vars_o); });
  remove_keyed_columns(*receiver->solution.write(), keys);
  return none();
}

}  // namespace

// The "--" line after each signature in these docstrings is CPython's text-signature form, with
// `$self` marking the receiver.
std::vector<PyMethodDef> solution_column_methods() {
  return {
      method<&add_var>("add_var", "add_var($self, var, data, vtype)\n--\n\n"),
      method<&add_vars>("add_vars", "add_vars($self, vars, data, vtypes)\n--\n\n"),
      method<&remove_var>("remove_var", "remove_var($self, var)\n--\n\n"),
      method<&remove_vars>("remove_vars", "remove_vars($self, vars)\n--\n\n"),
  };
}

}  // namespace qvm::py
