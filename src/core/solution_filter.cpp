// Keeping the samples a mask, or the feasibility of an evaluation, selects.
#include "core/solution_filter.hpp"

#include "core/per_sample.hpp"
#include "error/model_error.hpp"

namespace qvm {

// Builds a new solution of the same sense and copies the timing as it is. Every per-sample vector,
// flag vector and column keeps only the rows whose mask entry is true. Absent optional vectors
// stay absent. A mask of all false gives a solution with no rows but the same column and flag
// names.
Solution Solution::filter(const std::vector<bool>& mask) const {
  if (mask.size() != num_samples()) {
    throw ModelError(ErrorKind::Computation, "The mask's length does not match the number of samples");
  }
  Solution out(sense_);
  out.timing_ = timing_;
  out.counts_ = filter_by_mask(counts_, mask);
  if (raw_energies_) out.raw_energies_ = filter_by_mask(*raw_energies_, mask);
  if (obj_values_) out.obj_values_ = filter_by_mask(*obj_values_, mask);
  if (feasible_) out.feasible_ = filter_by_mask(*feasible_, mask);
  for (const auto& [name, flags] : constraints_) out.constraints_.emplace(name, filter_by_mask(flags, mask));
  for (const auto& [name, flags] : variable_bounds_) {
    out.variable_bounds_.emplace(name, filter_by_mask(flags, mask));
  }
  out.samples_.reserve(samples_.size());
  for (const auto& [name, column] : samples_) out.samples_.emplace(name, column.filtered(mask));
  return out;
}

// The feasibility flags serve as the mask, so a solution without them throws instead of being
// filtered.
Solution filter_feasible(const Solution& solution) {
  if (!solution.feasible()) {
    throw ModelError(ErrorKind::Computation, "no feasible information on solution, evaluate first.");
  }
  return solution.filter(*solution.feasible());
}

}  // namespace qvm
