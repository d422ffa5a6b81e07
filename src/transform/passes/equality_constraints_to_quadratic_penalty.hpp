// The equality-constraints-to-quadratic-penalty pass: every constraint, each
// an equality, leaves the model and adds p * (lhs - rhs)^2 to the objective,
// p being the max-bias of the objective (1 when it is 0) times a scaling.
// Variables are untouched, so backward returns solutions unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;
struct MaxBias;

inline constexpr std::string_view kQuadraticPenaltyName = "equality-constraints-to-quadratic-penalty";
inline constexpr std::string_view kQuadraticPenaltyId =
    "quorvelmodel::equality-constraints-to-quadratic-penalty";

class EqualityConstraintsToQuadraticPenaltyPass final : public TransformationPass {
 public:
  // Requires the max-bias result ("quorvelmodel::max-bias").
  explicit EqualityConstraintsToQuadraticPenaltyPass(double penalty_scaling);

  double penalty_scaling() const noexcept { return penalty_scaling_; }
  std::string_view name() const override { return kQuadraticPenaltyName; }
  std::string_view id() const override { return kQuadraticPenaltyId; }
  std::span<const std::string> requirements() const override { return requires_; }
  // forward with the cached max-bias (a missing one throws the
  // missing-analysis error); the artifact carries no data.
  ErasedArtifact step(Model& model, PassContext& context) const override;

  // Folds every constraint into the objective as a penalty that never
  // rewards a violation: added when minimising, subtracted when maximising.
  // Any constraint that is not an equality throws ModelError::Internal
  // before the model changes.
  static void forward(Model& model, const MaxBias& max_bias, double penalty_scaling);
  // The same with the max-bias read from the context first (a missing
  // result throws the missing-analysis error before any change).
  static void forward(Model& model, const PassContext& context, double penalty_scaling);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);

 private:
  std::vector<std::string> requires_;
  double penalty_scaling_;
};

}  // namespace qvm
