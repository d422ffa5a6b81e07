/*
 * Turns each >= constraint in place into a <= constraint by negating both sides. step does this to
 * the model and returns an empty tagged artifact, and backward only checks that tag.
 */
#include "transform/passes/ge_to_le_constraints.hpp"

#include <string>
#include <utility>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {

void GeToLeConstraintsPass::forward(ConstraintCollection& constraints) {
  constraints.for_each_mut([](std::string_view, ConstraintEdit c) {
    if (c.comparator() != Comparator::Ge) return;
    Expression& lhs = c.lhs_mut();
    lhs = std::move(lhs).negated();
    // Negating both sides flips the inequality: x >= 3 becomes -x <= -3.
    c.set_rhs(-c.rhs());
    c.set_comparator(Comparator::Le);
  });
}

ErasedArtifact GeToLeConstraintsPass::step(Model& model, PassContext&) const {
  forward(model.constraints_mut());
  return ErasedArtifact{std::string(kGeToLeId), {}};
}

Solution GeToLeConstraintsPass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  expect_artifact_tag(artifact, kGeToLeId);
  return solution;
}

}  // namespace qvm
