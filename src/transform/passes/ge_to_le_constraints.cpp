#include "transform/passes/ge_to_le_constraints.hpp"

#include <string>
#include <utility>

#include "transform/passes/artifact_envelope.hpp"

namespace qvm {

void GeToLeConstraintsPass::forward(ConstraintCollection& constraints) {
  constraints.for_each_mut([](const std::string&, Constraint& c) {
    if (c.comparator() != Comparator::Ge) return;
    Expression& lhs = c.lhs_mut();
    lhs = std::move(lhs).negated();
    c.set_rhs(-c.rhs());
    c.set_comparator(Comparator::Le);
  });
}

Solution GeToLeConstraintsPass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  expect_artifact_tag(artifact, kGeToLeId);
  return solution;
}

}  // namespace qvm
