// Reads of one row of a solution, for the views of a row and the iterators
// over rows and values. A view keeps its row while the solution behind it
// may lose rows through another handle, so every read checks the row again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/solution.hpp"

namespace qvm {

// ModelError::IndexOutOfBounds "{row}, number of samples is {length}".
[[noreturn]] void throw_row_out_of_bounds(std::size_t row, std::size_t length);

// The entry of a per-sample vector at a row; a row past its end throws as
// throw_row_out_of_bounds.
template <typename T>
T entry_at_row(const std::vector<T>& values, std::size_t row) {
  if (row >= values.size()) throw_row_out_of_bounds(row, values.size());
  return values[row];
}

// The same for an optional vector: nothing when it is absent.
template <typename T>
std::optional<T> entry_at_row(const std::optional<std::vector<T>>& values, std::size_t row) {
  if (!values) return std::nullopt;
  return entry_at_row(*values, row);
}

// Each flag vector's entry at a row, by name in the map's order; nothing
// for an empty map.
std::optional<std::vector<std::pair<std::string, bool>>> flags_at_row(const Solution::FlagMap& flags,
                                                                      std::size_t row);

// Solution::sample_text and Solution::sample_values of a row. While the
// solution has columns, a row past the samples throws as
// throw_row_out_of_bounds; without columns every row reads as "[]" and no
// values.
std::string row_text(const Solution& solution, std::size_t row);
std::vector<SampleValue> row_values(const Solution& solution, std::size_t row);

// The values of every sample, in row and column order.
std::vector<std::vector<SampleValue>> all_row_values(const Solution& solution);

// The value at a row and a column position; nothing when either is past
// the end.
std::optional<SampleValue> value_at(const Solution& solution, std::size_t row, std::size_t column);

// The stored number of a value, whatever its kind.
double stored_number(const SampleValue& value);

}  // namespace qvm
