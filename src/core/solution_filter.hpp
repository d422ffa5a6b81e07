// Keeping the samples of a solution that a mask, or the feasibility of an
// evaluation, selects (Solution::filter is the mask form).
#pragma once

#include "core/solution.hpp"

namespace qvm {

// The feasible samples (Solution::filter with the feasibility as the mask).
// A solution that was not evaluated throws ModelError::Computation "no
// feasible information on solution, evaluate first.".
Solution filter_feasible(const Solution& solution);

}  // namespace qvm
