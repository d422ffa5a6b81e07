// The stored form shared by the artifacts of the built-in passes: the message
// bytes inside a version-0 envelope, zstd-compressed at level 3.
#pragma once

#include "serializer/envelope.hpp"
#include "serializer/wire/bytes.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {

// The sealed blob of an artifact message. Throws ModelError::Compression.
Bytes seal_artifact(ByteView message);

// The message bytes of a sealed artifact (lenient: bytes without an envelope
// are taken as they are). A damaged compressed frame throws
// ModelError::Compression with the decompressor's text. The result may
// borrow `blob`.
MessageBytes open_artifact(ByteView blob);
MessageBytes open_artifact(const Bytes&& blob) = delete;  // would dangle

}  // namespace qvm
