// The equality-constraints-to-quadratic-penalty pass: every constraint, each
// an equality, leaves the model and adds p * (lhs - rhs)^2 to the objective,
// p being the max-bias of the objective (1 when it is 0) times a scaling.
// Variables are untouched, so backward returns solutions unchanged.
#pragma once

#include <string_view>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/record.hpp"

namespace qvm {

inline constexpr std::string_view kQuadraticPenaltyName = "equality-constraints-to-quadratic-penalty";
inline constexpr std::string_view kQuadraticPenaltyId = "quorvelmodel::equality-constraints-to-quadratic-penalty";

struct EqualityConstraintsToQuadraticPenaltyPass {
  // Folds every constraint into the objective as a penalty that never
  // rewards a violation: added when minimising, subtracted when maximising.
  // Any constraint that is not an equality throws ModelError::Internal
  // before the model changes.
  static void forward(Model& model, const MaxBias& max_bias, double penalty_scaling);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);
};

}  // namespace qvm
