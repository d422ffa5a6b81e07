// Concatenating solutions over the same variables.
#include <algorithm>

#include "core/solution.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

template <typename T>
void append_to(std::vector<T>& acc, const std::vector<T>& more) {
  acc.insert(acc.end(), more.begin(), more.end());
}

// Present only while every input has it.
template <typename T>
void append_optional(std::optional<std::vector<T>>& acc, const std::optional<std::vector<T>>& more) {
  if (!more) {
    acc.reset();
  } else if (acc) {
    append_to(*acc, *more);
  }
}

// Flag vectors are kept only under names every input holds, so that each
// keeps one flag per sample; the kept ones stay in order. Rebuilt in one pass
// (erasing from the ordered map one name at a time would be quadratic).
void append_flags(Solution::FlagMap& acc, const Solution::FlagMap& more) {
  Solution::FlagMap kept;
  kept.reserve(acc.size());
  for (auto it = acc.begin(); it != acc.end(); ++it) {
    auto found = more.find(it->first);
    if (found == more.end()) continue;
    append_to(it.value(), found->second);
    kept.emplace(it->first, std::move(it.value()));
  }
  acc = std::move(kept);
}

std::vector<std::string> sorted_names(const Solution::Columns& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& [name, column] : columns) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void Solution::append_rows(const Solution& other) {
  if (other.sense_ != sense_) {
    throw ModelError(ErrorKind::UnsupportedOperation, "solutions with different sense cannot be merged.");
  }
  if (sorted_names(samples_) != sorted_names(other.samples_)) {
    throw ModelError(ErrorKind::UnsupportedOperation, "solutions with different variables cannot be merged.");
  }
  for (const auto& [name, column] : other.samples_) samples_.find(name).value().append(column);
  append_flags(constraints_, other.constraints_);
  append_flags(variable_bounds_, other.variable_bounds_);
  append_to(counts_, other.counts_);
  append_optional(raw_energies_, other.raw_energies_);
  append_optional(obj_values_, other.obj_values_);
  append_optional(feasible_, other.feasible_);
  if (!other.timing_) {
    timing_.reset();
  } else if (timing_) {
    timing_ = Timing::merged(*timing_, *other.timing_);
  }
}

Solution Solution::merge(std::span<const Solution> solutions) {
  if (solutions.empty()) return Solution();
  Solution acc = solutions.front().clone();
  for (const Solution& other : solutions.subspan(1)) acc.append_rows(other);
  return acc;
}

Solution Solution::from_many(std::span<const Solution> solutions) {
  if (solutions.empty()) return Solution();
  Solution acc = merge(solutions);
  acc.aggregate();
  return acc;
}

}  // namespace qvm
