#include "transform/passes/equality_constraints_to_quadratic_penalty.hpp"

#include <utility>

#include "error/model_error.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {

EqualityConstraintsToQuadraticPenaltyPass::EqualityConstraintsToQuadraticPenaltyPass(double penalty_scaling)
    : requires_{std::string(kMaxBiasId)}, penalty_scaling_(penalty_scaling) {}

ErasedArtifact EqualityConstraintsToQuadraticPenaltyPass::step(Model& model, PassContext& context) const {
  const auto max_bias = context.require<MaxBias>(kMaxBiasId);
  forward(model, *max_bias, penalty_scaling_);
  return ErasedArtifact{std::string(kQuadraticPenaltyId), {}};
}

void EqualityConstraintsToQuadraticPenaltyPass::forward(Model& model, const MaxBias& max_bias,
                                                        double penalty_scaling) {
  for (const auto& [name, constraint] : model.constraints()) {
    if (constraint.comparator() != Comparator::Eq) {
      throw ModelError(ErrorKind::Internal,
                       "cannot move inequality constraints to objective. Transform inequality constraints to "
                       "equality constraints first.");
    }
  }
  double factor = (max_bias.value == 0.0 ? 1.0 : max_bias.value) * penalty_scaling;
  if (model.sense() == Sense::Max) factor = -factor;

  Expression penalties(model.objective().env());
  for (const auto& [name, constraint] : model.constraints()) {
    Expression violation = constraint.lhs();
    violation.add_offset(-constraint.rhs());
    Expression square = violation;
    square.mul_assign(violation);
    square.scale_assign(factor);
    penalties.add_assign_owned(std::move(square));
  }
  model.objective_mut().add_assign_owned(std::move(penalties));
  model.set_constraints(ConstraintCollection());
}

Solution EqualityConstraintsToQuadraticPenaltyPass::backward_erased(const ErasedArtifact& artifact,
                                                                    Solution solution) {
  expect_artifact_tag(artifact, kQuadraticPenaltyId);
  return solution;
}

}  // namespace qvm
