// The ge-to-le-constraints pass: every >= constraint becomes the equivalent
// <= constraint with both sides negated. Variables are untouched, so
// backward returns solutions unchanged.
#pragma once

#include <string_view>

#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;
class ConstraintCollection;

inline constexpr std::string_view kGeToLeName = "ge-to-le-constraints";
inline constexpr std::string_view kGeToLeId = "quorvelmodel::ge-to-le-constraints";

class GeToLeConstraintsPass final : public TransformationPass {
 public:
  std::string_view name() const override { return kGeToLeName; }
  std::string_view id() const override { return kGeToLeId; }
  // forward; the artifact carries no data.
  ErasedArtifact step(Model& model, PassContext& context) const override;

  // Negates every stored number of each Ge left-hand side and its right-hand
  // side (0.0 becomes -0.0) and makes it Le; names and order stay.
  static void forward(ConstraintCollection& constraints);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);
};

}  // namespace qvm
