/*
 * Row reads of a Solution that check the row against the current sample count before they call
 * Solution's own accessors, and the out-of-range error they share.
 */
#include "core/solution_views.hpp"

#include "error/model_error.hpp"

namespace qvm {
namespace {

// Rows of the columns are read only below the sample count.
void check_row(const Solution& solution, std::size_t row) {
  // Without columns the row is not checked, so any row reaches sample_text or sample_values.
  if (solution.num_columns() != 0 && row >= solution.num_samples())
    throw_row_out_of_bounds(row, solution.num_samples());
}

}  // namespace

void throw_row_out_of_bounds(std::size_t row, std::size_t length) {
  throw ModelError(ErrorKind::IndexOutOfBounds,
                   std::to_string(row) + ", number of samples is " + std::to_string(length));
}

std::optional<std::vector<std::pair<std::string, bool>>> flags_at_row(const Solution::FlagMap& flags,
                                                                      std::size_t row) {
  if (flags.empty()) return std::nullopt;
  std::vector<std::pair<std::string, bool>> out;
  out.reserve(flags.size());
  // entry_at_row throws when the row is past any one flag vector, so a single short vector fails
  // the whole read.
  for (const auto& [name, vec] : flags) out.emplace_back(name, entry_at_row(vec, row));
  return out;
}

std::string row_text(const Solution& solution, std::size_t row) {
  check_row(solution, row);
  return solution.sample_text(row);
}

std::vector<SampleValue> row_values(const Solution& solution, std::size_t row) {
  check_row(solution, row);
  return solution.sample_values(row);
}

std::vector<std::vector<SampleValue>> all_row_values(const Solution& solution) {
  std::vector<std::vector<SampleValue>> rows;
  rows.reserve(solution.num_samples());
  // sample_values is called without check_row, because the loop only visits rows below
  // num_samples.
  for (std::size_t row = 0; row < solution.num_samples(); ++row) rows.push_back(solution.sample_values(row));
  return rows;
}

std::optional<SampleValue> value_at(const Solution& solution, std::size_t row, std::size_t column) {
  // Both bounds are tested here, so a stale row or column gives nothing instead of throwing.
  if (row >= solution.num_samples() || column >= solution.num_columns()) return std::nullopt;
  return solution.sample_value(row, SampleKey(column));
}

double stored_number(const SampleValue& value) {
  // Non-Real kinds keep their number in `whole`, which is widened to double; only Real reads the
  // `real` field.
  return value.kind == SampleKind::Real ? value.real : static_cast<double>(value.whole);
}

}  // namespace qvm
