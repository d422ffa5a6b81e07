#include "transform/passes/artifact_envelope.hpp"

#include <string>

#include "error/model_error.hpp"
#include "serializer/io_failure.hpp"

namespace qvm {

Bytes seal_artifact(ByteView message) {
  return BlobEnvelope::seal(message, true, kDefaultCompressionLevel, 0);
}

MessageBytes open_artifact(ByteView blob) {
  try {
    return BlobEnvelope::open(blob);
  } catch (const IoFailure& failure) {
    throw compression_error(failure);
  }
}

void expect_artifact_tag(const ErasedArtifact& artifact, std::string_view expected) {
  if (artifact.type_tag == expected) return;
  std::string text = "artifact type mismatch: expected '";
  text += expected;
  text += "', found '";
  text += artifact.type_tag;
  text += "'";
  throw ModelError(ErrorKind::Compilation, std::move(text));
}

}  // namespace qvm
