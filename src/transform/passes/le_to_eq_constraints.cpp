#include "transform/passes/le_to_eq_constraints.hpp"

#include <cmath>
#include <utility>

#include "error/model_error.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"

namespace qvm {
namespace {

bool whole(double x) { return std::isfinite(x) && x == std::trunc(x); }

bool integer_valued(Vtype vtype) { return vtype != Vtype::Real; }

// True when every value the left-hand side can take is a whole number.
bool takes_whole_values(const Expression& lhs, const Environment& env) {
  if (!whole(lhs.offset())) return false;
  auto var_ok = [&env](VarId id) { return integer_valued(env.var_data(id).vtype); };
  for (const OneVarTerm& t : lhs.linear().terms()) {
    if (!whole(t.bias) || !var_ok(t.idx)) return false;
  }
  bool ok = true;
  if (lhs.quadratic()) {
    lhs.quadratic()->for_each(
        [&](VarId i, VarId j, double c) { ok = ok && whole(c) && var_ok(i) && var_ok(j); });
  }
  if (ok && lhs.higher_order()) {
    for (const auto& [key, c] : lhs.higher_order()->entries()) {
      if (!whole(c)) return false;
      for (VarId id : key) {
        if (!var_ok(id)) return false;
      }
    }
  }
  return ok;
}

[[noreturn]] void fractional_lhs(const std::string& name) {
  throw ModelError(
      ErrorKind::TransformationPass, std::string(kLeToEqName),
      "constraint '" + name +
          "' has a left-hand side that can take values that are not whole numbers (a coefficient "
          "that is not whole or a variable that is not integer-valued); an integer slack variable "
          "cannot represent it.");
}

}  // namespace

Bytes LeToEqConstraintsArtifact::encode() const {
  return seal_artifact(wire::encode_message([this](wire::Writer& w) { w.repeated_string(1, slackvars); }));
}

LeToEqConstraintsArtifact LeToEqConstraintsArtifact::decode(ByteView bytes) {
  const MessageBytes message = open_artifact(bytes);
  LeToEqConstraintsArtifact artifact;
  wire::decode_message(message.bytes(), "SerLeToEqConstraintsArtifact", [&](wire::Reader& r) {
    while (r.next()) {
      if (r.field() == 1) {
        r.read_repeated("slackvars", artifact.slackvars);
      } else {
        r.skip();
      }
    }
  });
  return artifact;
}

LeToEqConstraintsPass::LeToEqConstraintsPass() : requires_{std::string(kMinValueForConstraintId)} {}

ErasedArtifact LeToEqConstraintsPass::step(Model& model, PassContext& context) const {
  return ErasedArtifact{std::string(kLeToEqArtifactTag), forward(model, context).encode()};
}

LeToEqConstraintsArtifact LeToEqConstraintsPass::forward(Model& model, const PassContext& context) {
  const auto least = context.require<MinConstraintValues>(kMinValueForConstraintId);
  return forward(model, *least);
}

LeToEqConstraintsArtifact LeToEqConstraintsPass::forward(Model& model, const MinConstraintValues& least) {
  // Every check first, in collection order, so that a refusal changes nothing.
  std::vector<std::pair<std::string, double>> rewrites;
  for (const auto& [name, constraint] : model.constraints()) {
    if (constraint.comparator() != Comparator::Le) continue;
    const double* m = least.find(name);
    if (m == nullptr) {
      throw ModelError(ErrorKind::NoConstraintForKey,
                       "cache does not contain an entry for constraint '" + name + "'");
    }
    const Expression& lhs = constraint.lhs();
    bool ok;
    {
      auto lock = lhs.env().read();
      ok = takes_whole_values(lhs, *lock);
    }
    if (!ok) fractional_lhs(name);
    rewrites.emplace_back(name, *m);
  }

  LeToEqConstraintsArtifact artifact;
  artifact.slackvars.reserve(rewrites.size());
  if (!rewrites.empty()) model.env().write()->reserve_variables(rewrites.size());
  for (const auto& [name, m] : rewrites) {
    Constraint& constraint = *model.constraints_mut().find_mut(name);
    const VarRef slack = model.env().add_variable_with_fallback(
        "slack_" + name, Vtype::Integer, LazyBounds::of(Bound::of(m), Bound::of(constraint.rhs())));
    check_same_env(slack.env(), constraint.lhs().env());
    constraint.lhs_mut().add_linear(slack.id(), -1.0);
    constraint.set_rhs(0.0);
    constraint.set_comparator(Comparator::Eq);
    artifact.slackvars.push_back(slack.name());
  }
  return artifact;
}

Solution LeToEqConstraintsPass::backward(const LeToEqConstraintsArtifact& artifact, Solution solution) {
  solution.remove_columns(artifact.slackvars);
  solution.aggregate();
  return solution;
}

Solution LeToEqConstraintsPass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  expect_artifact_tag(artifact, kLeToEqArtifactTag);
  return backward(LeToEqConstraintsArtifact::decode(artifact.data), std::move(solution));
}

}  // namespace qvm
