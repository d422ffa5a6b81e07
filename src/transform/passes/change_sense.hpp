// The change-sense pass: brings a model to a target sense by negating its
// objective; backward negates the objective values and flips the sense.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/sense.hpp"
#include "serializer/wire/bytes.hpp"
#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;

inline constexpr std::string_view kChangeSenseName = "change-sense";
inline constexpr std::string_view kChangeSenseId = "quorvelmodel::change-sense";

struct ChangeSenseArtifact {
  bool did_change = false;

  // SerChangeSenseArtifact { 1 did_change: bool } in the artifact envelope.
  Bytes encode() const;
  // Throws ModelError::Compression or ModelError::Decoding.
  static ChangeSenseArtifact decode(ByteView bytes);
};

class ChangeSensePass final : public TransformationPass {
 public:
  // Invalidates the cached specs ("quorvelmodel::specs").
  explicit ChangeSensePass(Sense sense);

  Sense sense() const noexcept { return sense_; }
  std::string_view name() const override { return kChangeSenseName; }
  std::string_view id() const override { return kChangeSenseId; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  ErasedArtifact step(Model& model, PassContext& context) const override;

  // Negates every stored number of the objective (0.0 becomes -0.0) and sets
  // the sense, unless the model already has the target sense. Never fails.
  static ChangeSenseArtifact forward(Sense target, Model& model);
  // Negates the objective values (when present) and flips the sense when
  // the forward step changed the model.
  static Solution backward(const ChangeSenseArtifact& artifact, Solution solution);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);

 private:
  Sense sense_;
  std::vector<std::string> invalidates_;
};

}  // namespace qvm
