// The le-to-eq-constraints pass: every <= constraint lhs <= rhs becomes
// lhs - slack = 0 with a new integer slack in [least lhs, rhs]. The least
// values come from the min-value-for-constraint analysis. Backward drops the
// slack columns and merges samples that became identical.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serializer/wire/bytes.hpp"
#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;
struct MinConstraintValues;

inline constexpr std::string_view kLeToEqName = "le-to-eq-constraints";
inline constexpr std::string_view kLeToEqId = "quorvelmodel::le-to-eq-constraints";
// The tag its artifacts carry (stored records rely on it): the penalty
// pass's id, not its own.
inline constexpr std::string_view kLeToEqArtifactTag =
    "quorvelmodel::equality-constraints-to-quadratic-penalty";

struct LeToEqConstraintsArtifact {
  std::vector<std::string> slackvars;  // in the order of their constraints

  // SerLeToEqConstraintsArtifact { 1 slackvars: repeated string } in the
  // artifact envelope.
  Bytes encode() const;
  static LeToEqConstraintsArtifact decode(ByteView bytes);
};

class LeToEqConstraintsPass final : public TransformationPass {
 public:
  // Requires the min-value-for-constraint result.
  LeToEqConstraintsPass();

  std::string_view name() const override { return kLeToEqName; }
  std::string_view id() const override { return kLeToEqId; }
  std::span<const std::string> requirements() const override { return requires_; }
  // forward with the cached least values (a missing result throws the
  // missing-analysis error, checked first), then the encoded artifact under
  // the penalty pass's tag, holding its typed value.
  ErasedArtifact step(Model& model, PassContext& context) const override;

  // Every Le constraint, in collection order, gets the slack "slack_{name}"
  // (or the environment's fallback name when taken). Before any change,
  // each Le constraint must have a least value (else
  // ModelError::NoConstraintForKey) and a left-hand side that surely takes
  // only whole values over its binary, spin and integer variables (for a
  // linear side: the constant plus each coefficient times its variable's
  // lowest value is whole, and each coefficient times its variable's step,
  // 2 for spins, is whole; else ModelError::TransformationPass naming it).
  // The slack's lower bound is the least value, raised to the next whole
  // number when it is not whole (the side takes no value below it). Slack
  // bounds the environment refuses (a right-hand side that is not whole)
  // throw its error.
  static LeToEqConstraintsArtifact forward(Model& model, const MinConstraintValues& least);
  // The same with the least values read from the context first (a missing
  // result throws the missing-analysis error, also without constraints).
  static LeToEqConstraintsArtifact forward(Model& model, const PassContext& context);
  static Solution backward(const LeToEqConstraintsArtifact& artifact, Solution solution);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);

 private:
  std::vector<std::string> requires_;
};

}  // namespace qvm
