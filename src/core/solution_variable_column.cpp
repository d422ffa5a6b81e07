/*
 * Turns a variable's values into a column of the kind its type stores, and edits columns named by
 * a string or a VarRef. Each keyed helper first resolves the key to a name through column_name,
 * then calls put_variable_column or Solution's removal methods.
 */
#include "core/solution_variable_column.hpp"

#include <algorithm>
#include <utility>

#include "core/sample_column.hpp"

namespace qvm {

bool put_variable_column(Solution& solution, std::string name, Vtype vtype, std::vector<double> values) {
  const std::optional<SampleKind> kind = sample_kind_of(vtype);
  // sample_kind_of gives nothing for a type that has no column, and then the solution is left
  // untouched.
  if (!kind) return false;
  SampleColumn column = SampleColumn::converted(*kind, std::move(values), std::nullopt);
  solution.insert_column(std::move(name), std::move(column));
  return true;
}

std::string column_name(const ColumnKey& key) {
  if (const auto* var = std::get_if<VarRef>(&key)) return var->name();
  return std::get<std::string>(key);
}

void put_keyed_column(Solution& solution, const ColumnKey& key, std::vector<double> values,
                      std::optional<Vtype> vtype) {
  if (const auto* var = std::get_if<VarRef>(&key)) {
    std::string name = var->name();
    put_variable_column(solution, std::move(name), var->vtype(), std::move(values));
    return;
  }
  put_variable_column(solution, std::get<std::string>(key), vtype.value_or(Vtype::Binary), std::move(values));
}

void put_keyed_columns(Solution& solution, std::span<const ColumnKey> keys,
                       std::vector<std::vector<double>> values,
                       const std::optional<std::vector<std::optional<Vtype>>>& vtypes) {
  // Only the common prefix is walked: with 3 keys, 5 value vectors and no vtypes, positions 0 to 2
  // are put and the two extra value vectors are dropped.
  std::size_t steps = std::min(keys.size(), values.size());
  if (vtypes) steps = std::min(steps, vtypes->size());
  for (std::size_t i = 0; i < steps; ++i) {
    // Each position's vector is moved out of `values`, so the caller's copies are consumed even
    // when a later position throws.
    put_keyed_column(solution, keys[i], std::move(values[i]), vtypes ? (*vtypes)[i] : std::nullopt);
  }
}

void remove_keyed_column(Solution& solution, const ColumnKey& key) {
  solution.remove_column(column_name(key));
}

void remove_keyed_columns(Solution& solution, std::span<const ColumnKey> keys) {
  std::vector<std::string> names;
  names.reserve(keys.size());
  // Every name is resolved before anything is removed, so that remove_columns can drop them all in
  // one pass.
  try {
    for (const ColumnKey& key : keys) names.push_back(column_name(key));
  } catch (...) {
    solution.remove_columns(names);
    throw;
  }
  solution.remove_columns(names);
}

}  // namespace qvm
