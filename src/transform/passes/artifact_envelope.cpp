/*
 * Wraps artifact messages in the blob envelope and unwraps them.
 */
#include "transform/passes/artifact_envelope.hpp"

#include "serializer/io_failure.hpp"

namespace qvm {

Bytes seal_artifact(ByteView message) {
  return BlobEnvelope::seal(message, true, kDefaultCompressionLevel, 0);
}

MessageBytes open_artifact(ByteView blob) {
  try {
    return BlobEnvelope::open(blob);
  } catch (const IoFailure& failure) {
    // An IoFailure from the envelope is rethrown as the compression error that callers of
    // open_artifact get.
    throw compression_error(failure);
  }
}

}  // namespace qvm
