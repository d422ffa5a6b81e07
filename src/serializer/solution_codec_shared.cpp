/*
 * Helpers shared by both stored solution layouts: names for flag columns stored without names, a
 * per-sample feasibility list built by AND-ing every constraint and variable-bound flag column,
 * and the transfer of gathered flag columns into a solution.
 */
#include "serializer/solution_codec_shared.hpp"

namespace qvm::solution_codec {

std::string generated_name(std::uint64_t k) {
  std::string name(1, 'c');
  name += std::to_string(k);
  return name;
}

std::optional<Solution::FlagVec> feasibility(std::size_t length, const Solution& solution) {
  if (solution.constraints().empty() && solution.variable_bounds().empty()) return std::nullopt;
  Solution::FlagVec feasible(length, true);
  for (const Solution::FlagMap* map : {&solution.constraints(), &solution.variable_bounds()}) {
    for (const auto& [name, flags] : *map) {
      // A column shorter than `length` constrains only its first samples, and later samples stay
      // true.
      for (std::size_t s = 0; s < length && s < flags.size(); ++s) feasible[s] = feasible[s] && flags[s];
    }
  }
  return feasible;
}

void set_flag_columns(const FlagColumns& flags, Solution& solution, bool constraints) {
  for (const auto& [name, vec] : flags.columns()) {
    if (constraints) {
      solution.set_constraint_flags(name, vec);
    } else {
      solution.set_variable_bound_flags(name, vec);
    }
  }
}

}  // namespace qvm::solution_codec
