// Putting the values of one variable into a solution as a column of the
// kind its type stores, and editing columns named by name or by variable.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/solution.hpp"
#include "core/var_ref.hpp"
#include "core/vtype.hpp"

namespace qvm {

// Inserts (or replaces) the column `name` of the kind `vtype` stores, the
// values converted to that kind without a tolerance. An InvertedBinary
// variable has no column, so nothing is stored and false is returned.
// Throws like SampleColumn::converted and Solution::insert_column.
bool put_variable_column(Solution& solution, std::string name, Vtype vtype, std::vector<double> values);

// How a caller names a column: by its name, or by a variable (its current
// name).
using ColumnKey = std::variant<std::string, VarRef>;

// The name a key denotes. A variable that is gone throws
// ModelError::VariableNotExisting.
std::string column_name(const ColumnKey& key);

// put_variable_column under the key's name and type: a variable's own type
// (it wins over `vtype`), else `vtype`, Binary when none is given.
void put_keyed_column(Solution& solution, const ColumnKey& key, std::vector<double> values,
                      std::optional<Vtype> vtype);

// put_keyed_column for each position below the shortest of `keys`, `values`
// and (when given) `vtypes`, in order. The first failure stops the run,
// keeping the columns put before it.
void put_keyed_columns(Solution& solution, std::span<const ColumnKey> keys,
                       std::vector<std::vector<double>> values,
                       const std::optional<std::vector<std::optional<Vtype>>>& vtypes);

// Removes the column a key names; nothing when there is none.
void remove_keyed_column(Solution& solution, const ColumnKey& key);

// Removes the columns the keys name in one pass (Solution::remove_columns).
// A key that fails to resolve stops the run: the columns of the keys before
// it are removed, then its error is thrown.
void remove_keyed_columns(Solution& solution, std::span<const ColumnKey> keys);

}  // namespace qvm
