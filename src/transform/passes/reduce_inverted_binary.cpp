/*
 * Rewrites each inverted binary variable as one minus its partner. forward first collects every
 * (partner, inverted) pair under a read lock and checks every link before anything changes. It
 * then builds the 1 - x expressions and applies them together through substitute_many. step runs
 * forward and records an empty artifact; backward only checks the artifact's tag.
 */
#include "transform/passes/reduce_inverted_binary.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {

void ReduceInvertedBinaryPass::forward(Model& model) {
  const ArcEnv& env = model.env();
  std::vector<std::pair<VarId, VarId>> pairs;  // (partner, inverted)
  {
    // The lock is scoped to this block, so it is released before substitute_many modifies the
    // model.
    auto lock = env.read();
    for (const auto& [id, data] : lock->variables()) {
      if (data.vtype != Vtype::InvertedBinary) continue;
      // A partner that is gone (substituted away, or never linked by a
      // decoder) leaves nothing to write ~x in terms of.
      if (!data.inverse) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
      if (!lock->contains(*data.inverse))
        throw ModelError(ErrorKind::VariableNotExisting, std::to_string(*data.inverse));
      pairs.emplace_back(*data.inverse, id);
    }
  }
  std::vector<Substitution> substitutions;
  substitutions.reserve(pairs.size());
  for (const auto& [partner, inverted] : pairs) {
    // neg() gives -x, and the added offset makes it 1 - x, so x = 1 maps ~x to 0.
    Expression one_minus = VarRef(env, partner).neg();
    one_minus.add_offset(1.0);
    substitutions.push_back(Substitution{VarRef(env, inverted), std::move(one_minus)});
  }
  model.substitute_many(substitutions);
}

ErasedArtifact ReduceInvertedBinaryPass::step(Model& model, PassContext&) const {
  forward(model);
  return ErasedArtifact{std::string(kReduceInvertedBinaryId), {}};
}

Solution ReduceInvertedBinaryPass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  // The artifact carries no data, so only its tag is checked, and the solution passes through
  // unchanged.
  expect_artifact_tag(artifact, kReduceInvertedBinaryId);
  return solution;
}

}  // namespace qvm
