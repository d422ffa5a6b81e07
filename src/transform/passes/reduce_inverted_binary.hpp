// The reduce-inverted-binary pass: every inverted binary ~x becomes 1 - x.
// Samples carry only x, so backward returns solutions unchanged.
#pragma once

#include <string_view>

#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;

inline constexpr std::string_view kReduceInvertedBinaryName = "reduce-inverted-binary";
inline constexpr std::string_view kReduceInvertedBinaryId = "quorvelmodel::reduce-inverted-binary";

class ReduceInvertedBinaryPass final : public TransformationPass {
 public:
  std::string_view name() const override { return kReduceInvertedBinaryName; }
  std::string_view id() const override { return kReduceInvertedBinaryId; }
  // forward; the artifact carries no data.
  ErasedArtifact step(Model& model, PassContext& context) const override;

  // Replaces every InvertedBinary variable of the environment (used by the
  // model or not) by 1 minus its partner, in one pass over the model, and
  // removes it from the environment. An inverted binary whose partner is
  // gone (or was never linked) throws ModelError::VariableNotExisting, with
  // the id of the missing partner (or of the unlinked variable), before any
  // change.
  static void forward(Model& model);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);
};

}  // namespace qvm
