// PySolution column editing: add_var, add_vars, remove_var, remove_vars.
#include <variant>

#include "core/solution_variable_column.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/arguments.hpp"
#include "python/solution/solution.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

using ColumnKey = std::variant<std::string, VarRef>;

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

std::optional<Vtype> optional_vtype(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  return vtype_argument(object);
}

// The column's name and type: a variable's own (its vtype wins), or the
// name with the given type (Binary when none is given).
std::pair<std::string, Vtype> resolve(const ColumnKey& key, std::optional<Vtype> vtype) {
  if (const auto* var = std::get_if<VarRef>(&key)) return {var->name(), var->vtype()};
  return {std::get<std::string>(key), vtype.value_or(Vtype::Binary)};
}

std::string resolve_name(const ColumnKey& key) {
  if (const auto* var = std::get_if<VarRef>(&key)) return var->name();
  return std::get<std::string>(key);
}

void add_column(const SolutionHandle& solution, const ColumnKey& key, std::vector<double> values,
                std::optional<Vtype> vtype) {
  auto [name, type] = resolve(key, vtype);
  put_variable_column(*solution.write(), std::move(name), type, std::move(values));
}

Ref add_var(PyObject* self, const Args& args) {
  static const Signature<3> signature("PySolution.add_var", {"var", "data", "vtype"}, 3);
  auto receiver = PySolution().borrow_mut(self);
  auto [var_o, data_o, vtype_o] = signature.bind(args);
  const ColumnKey key = argument("var", [&] { return column_key(var_o); });
  std::vector<double> values = argument("data", [&] { return float_values(data_o); });
  const std::optional<Vtype> vtype = argument("vtype", [&] { return optional_vtype(vtype_o); });
  add_column(receiver->solution, key, std::move(values), vtype);
  return none();
}

Ref add_vars(PyObject* self, const Args& args) {
  static const Signature<3> signature("PySolution.add_vars", {"vars", "data", "vtypes"}, 3);
  auto receiver = PySolution().borrow_mut(self);
  auto [vars_o, data_o, vtypes_o] = signature.bind(args);
  const std::vector<ColumnKey> keys = argument("vars", [&] { return column_keys(vars_o); });
  std::vector<std::vector<double>> data = argument("data", [&] {
    std::vector<std::vector<double>> out;
    for_each_in_sequence(data_o, [&](PyObject* item) { out.push_back(float_values(item)); });
    return out;
  });
  std::optional<std::vector<std::optional<Vtype>>> vtypes;
  if (is_given(vtypes_o)) {
    vtypes = argument("vtypes", [&] {
      std::vector<std::optional<Vtype>> out;
      for_each_in_sequence(vtypes_o, [&](PyObject* item) { out.push_back(optional_vtype(item)); });
      return out;
    });
  }
  std::size_t steps = std::min(keys.size(), data.size());
  if (vtypes) steps = std::min(steps, vtypes->size());
  for (std::size_t i = 0; i < steps; ++i) {
    add_column(receiver->solution, keys[i], std::move(data[i]), vtypes ? (*vtypes)[i] : std::nullopt);
  }
  return none();
}

Ref remove_var(PyObject* self, const Args& args) {
  static const Signature<1> signature("PySolution.remove_var", {"var"}, 1);
  auto receiver = PySolution().borrow_mut(self);
  auto [var_o] = signature.bind(args);
  const ColumnKey key = argument("var", [&] { return column_key(var_o); });
  const std::string name = resolve_name(key);
  receiver->solution.write()->remove_column(name);
  return none();
}

Ref remove_vars(PyObject* self, const Args& args) {
  static const Signature<1> signature("PySolution.remove_vars", {"vars"}, 1);
  auto receiver = PySolution().borrow_mut(self);
  auto [vars_o] = signature.bind(args);
  const std::vector<ColumnKey> keys = argument("vars", [&] { return column_keys(vars_o); });
  // One rebuild of the column map instead of one ordered erase per name.
  // A key that fails to resolve still leaves the names before it removed.
  std::vector<std::string> names;
  names.reserve(keys.size());
  try {
    for (const ColumnKey& key : keys) names.push_back(resolve_name(key));
  } catch (...) {
    receiver->solution.write()->remove_columns(names);
    throw;
  }
  receiver->solution.write()->remove_columns(names);
  return none();
}

}  // namespace

std::vector<PyMethodDef> solution_column_methods() {
  return {
      method<&add_var>("add_var", "add_var($self, var, data, vtype)\n--\n\n"),
      method<&add_vars>("add_vars", "add_vars($self, vars, data, vtypes)\n--\n\n"),
      method<&remove_var>("remove_var", "remove_var($self, var)\n--\n\n"),
      method<&remove_vars>("remove_vars", "remove_vars($self, vars)\n--\n\n"),
  };
}

}  // namespace qvm::py
