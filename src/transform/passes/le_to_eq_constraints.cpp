#include "transform/passes/le_to_eq_constraints.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/min_value_for_constraint.hpp"

namespace qvm {
namespace {

bool whole(double x) { return std::isfinite(x) && x == std::trunc(x); }

// A variable whose values are base + step * k over whole numbers k: binary
// 0 + 1k, spin -1 + 2k, integer 0 + 1k (its whole bounds play no part);
// nothing for a real variable.
struct Lattice {
  double base;
  double step;
};

std::optional<Lattice> lattice_of(Vtype vtype) {
  switch (vtype) {
    case Vtype::Binary:
    case Vtype::InvertedBinary:
    case Vtype::Integer:
      return Lattice{0.0, 1.0};
    case Vtype::Spin:
      return Lattice{-1.0, 2.0};
    case Vtype::Real:
      break;
  }
  return std::nullopt;
}

// True when every value the left-hand side can take is surely a whole
// number. Each variable is written as base + step * k, which makes the side
// a polynomial in the whole numbers k; it is whole-valued when that
// polynomial's coefficients are all whole. Linear and quadratic terms are
// rewritten so exactly (so -0.5 s_x - 0.5 s_y + 1 over spins passes: its
// constant 0.5 + 0.5 + 1 and its coefficients -1 are whole); a higher-order
// term must have a whole coefficient over integer-valued variables.
bool takes_whole_values(const Expression& lhs, const Environment& env) {
  bool ok = true;
  auto lattice = [&](VarId id) {
    const std::optional<Lattice> l = lattice_of(env.var_data(id).vtype);
    if (!l) ok = false;
    return l.value_or(Lattice{0.0, 1.0});
  };
  double constant = lhs.offset();
  std::unordered_map<VarId, double> per_step;  // the coefficient of each k
  for (const OneVarTerm& t : lhs.linear().terms()) {
    if (t.bias == 0.0) continue;
    const Lattice v = lattice(t.idx);
    constant += t.bias * v.base;
    per_step[t.idx] += t.bias * v.step;
  }
  if (lhs.quadratic()) {
    lhs.quadratic()->for_each([&](VarId i, VarId j, double c) {
      if (c == 0.0) return;
      const Lattice a = lattice(i);
      const Lattice b = lattice(j);
      constant += c * a.base * b.base;
      per_step[j] += c * a.base * b.step;
      per_step[i] += c * b.base * a.step;
      ok = ok && whole(c * a.step * b.step);
    });
  }
  if (!ok || !whole(constant)) return false;
  for (const auto& [id, c] : per_step) {
    if (!whole(c)) return false;
  }
  if (lhs.higher_order()) {
    for (const auto& [key, c] : lhs.higher_order()->entries()) {
      if (c == 0.0) continue;
      if (!whole(c)) return false;
      for (VarId id : key) {
        if (!lattice_of(env.var_data(id).vtype)) return false;
      }
    }
  }
  return true;
}

// The slack's lower bound for a side that takes only whole values: the least
// value the analysis gives, raised to the next whole number when it lies
// between two (its bound over the corners of a product can, -0.5 for
// 0.25 s t - 0.75 s - 0.25 t + 0.75 over spins). No value of the side lies
// below that number, so no solution is lost. Like the check above, this
// takes the value exactly: a side that passes the check has coefficients
// that are multiples of a quarter, which the analysis sums without rounding
// error while its figures stay below 2^53. A raised bound of zero is +0.
double least_whole_value(double least) { return whole(least) ? least : std::ceil(least) + 0.0; }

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
  return ErasedArtifact::of(std::string(kLeToEqArtifactTag), forward(model, context));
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
                       "cache does not contain an entry for constraint '" + std::string(name) + "'");
    }
    const Expression& lhs = constraint.lhs();
    bool ok;
    {
      auto lock = lhs.env().read();
      ok = takes_whole_values(lhs, *lock);
    }
    if (!ok) fractional_lhs(std::string(name));
    rewrites.emplace_back(name, least_whole_value(*m));
  }

  LeToEqConstraintsArtifact artifact;
  artifact.slackvars.reserve(rewrites.size());
  if (!rewrites.empty()) model.env().write()->reserve_variables(rewrites.size());
  for (const auto& [name, m] : rewrites) {
    ConstraintEdit constraint = *model.constraints_mut().find_mut(name);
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
  return backward(*artifact_value<LeToEqConstraintsArtifact>(artifact), std::move(solution));
}

}  // namespace qvm
