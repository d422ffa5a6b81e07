// The model of a whole blob, read as its message arrives.
#pragma once

#include "core/model.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm {

// The same model and the same failures as SerModel::decode_v0 of
// BlobEnvelope::open(blob). Throws IoFailure for a payload that does not
// decompress; may throw Interrupted (wire/byte_stream.hpp).
Model read_model_blob(ByteView blob);

}  // namespace qvm
