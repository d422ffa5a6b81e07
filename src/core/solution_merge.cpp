// Merging identical samples of a solution: one grouping pass over the rows
// (row_groups.hpp), then one stable compaction of every per-sample vector.
#include "core/per_sample.hpp"
#include "core/row_groups.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

std::vector<const SampleColumn*> column_views(const Solution::Columns& samples) {
  std::vector<const SampleColumn*> columns;
  columns.reserve(samples.size());
  for (const auto& [name, column] : samples) columns.push_back(&column);
  return columns;
}

}  // namespace

void Solution::aggregate() {
  if (samples_.empty()) return;
  merge_into_first(first_occurrences(column_views(samples_), counts_.size()));
}

void Solution::aggregate(std::span<const std::uint64_t> hashes) {
  if (samples_.empty()) return;
  merge_into_first(first_occurrences(column_views(samples_), counts_.size(), hashes));
}

void Solution::merge_into_first(const std::vector<std::size_t>& first) {
  const std::size_t n = counts_.size();
  std::vector<std::uint8_t> keep(n, 1);
  bool any_duplicate = false;
  for (std::size_t r = 0; r < n; ++r) {
    if (first[r] == r) continue;
    keep[r] = 0;
    any_duplicate = true;
  }
  if (!any_duplicate) return;

  // The summed counts are found before anything changes: a sum past the
  // largest count is refused, never wrapped.
  std::vector<std::uint64_t> summed = counts_;
  for (std::size_t r = 0; r < n; ++r) {
    if (first[r] == r) continue;
    if (__builtin_add_overflow(summed[first[r]], counts_[r], &summed[first[r]])) {
      throw ModelError(ErrorKind::Computation, "merged counts exceed 18446744073709551615.");
    }
  }
  counts_ = std::move(summed);
  for (auto it = samples_.begin(); it != samples_.end(); ++it) it.value().compact(keep);
  compact_rows(counts_, keep);
  if (raw_energies_) compact_rows(*raw_energies_, keep);
  if (obj_values_) compact_rows(*obj_values_, keep);
  if (feasible_) compact_rows(*feasible_, keep);
  for (auto it = constraints_.begin(); it != constraints_.end(); ++it) compact_rows(it.value(), keep);
  for (auto it = variable_bounds_.begin(); it != variable_bounds_.end(); ++it) compact_rows(it.value(), keep);
}

}  // namespace qvm
