/*
 * Implements the change-sense pass and the stored form of its artifact, which holds a single flag.
 * forward negates the objective only when the model's sense differs from the target, and it
 * records whether it did. backward uses that flag to negate the recorded objective values and flip
 * the solution's sense. The constructor lists the specs id as invalidated because the model's
 * sense can change.
 */
#include "transform/passes/change_sense.hpp"

#include <utility>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/specs_analysis.hpp"

namespace qvm {

Bytes ChangeSenseArtifact::encode() const {
  const bool flag = did_change;
  return seal_artifact(wire::encode_message([flag](wire::Writer& w) { w.boolean(1, flag); }));
}

ChangeSenseArtifact ChangeSenseArtifact::decode(ByteView bytes) {
  const MessageBytes message = open_artifact(bytes);
  ChangeSenseArtifact artifact;
  wire::decode_message(message.bytes(), "SerChangeSenseArtifact", [&](wire::Reader& r) {
    while (r.next()) {
      // Field 1 is the only known field and others are skipped; if it is absent, did_change stays
      // false.
      if (r.field() == 1) {
        artifact.did_change = r.read_bool("did_change");
      } else {
        r.skip();
      }
    }
  });
  return artifact;
}

ChangeSensePass::ChangeSensePass(Sense sense) : sense_(sense), invalidates_{std::string(kSpecsId)} {}

ErasedArtifact ChangeSensePass::step(Model& model, PassContext&) const {
  return ErasedArtifact::of(std::string(kChangeSenseId), forward(sense_, model));
}

ChangeSenseArtifact ChangeSensePass::forward(Sense target, Model& model) {
  // The model already has the target sense, so nothing changes and backward will be a no-op.
  if (model.sense() == target) return ChangeSenseArtifact{false};
  Expression& objective = model.objective_mut();
  objective = std::move(objective).negated();
  model.set_sense(target);
  return ChangeSenseArtifact{true};
}

Solution ChangeSensePass::backward(const ChangeSenseArtifact& artifact, Solution solution) {
  if (!artifact.did_change) return solution;
  // Solutions without objective values only get their sense flipped.
  if (solution.obj_values()) {
    std::vector<double> values = *solution.obj_values();
    for (double& v : values) v = -v;
    solution.set_obj_values(std::move(values));
  }
  // The flip is relative to the solution's own sense, so a Min solution becomes Max and a Max
  // solution becomes Min.
  solution.set_sense(solution.sense() == Sense::Min ? Sense::Max : Sense::Min);
  return solution;
}

Solution ChangeSensePass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  expect_artifact_tag(artifact, kChangeSenseId);
  return backward(*artifact_value<ChangeSenseArtifact>(artifact), std::move(solution));
}

}  // namespace qvm
