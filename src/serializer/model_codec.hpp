// Stored forms of constraint collections and models:
//   SerConstraintCollection { 1 lhsides: repeated bytes (SerExpression),
//     2 rhsides: packed double, 3 comparators: packed uint32 (Le 0, Eq 1, Ge 2),
//     4 names: repeated string ("<NN>": no name) }
//   SerModel { 1 objective: bytes (SerExpression), 2 constraints: bytes
//     (SerConstraintCollection), 3 environment: bytes (SerEnvironment layout 0),
//     4 name: string, 5 sense: "Minimize" / "Maximize" (also "Min" / "Max") }
// One layout, read whatever version the envelope names. Nested messages carry
// no envelope.
#pragma once

#include <cstdint>
#include <optional>

#include "core/comparator.hpp"
#include "core/comparator_code.hpp"
#include "core/constraint_collection.hpp"
#include "core/model.hpp"
#include "serializer/sealed_blob.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm {

struct SerConstraintCollection {
  // The message bytes; the caller holds the reader lock of whatever holds the
  // collection. Each left-hand side takes its environment's reader side for
  // its type lookups.
  static Bytes encode(const ConstraintCollection& constraints);
  // The blob (envelope version 0) of the same message, streamed into the
  // compressor when compressing (polled_seal.hpp: may throw Interrupted).
  // Throws ModelError::Compression.
  static SealedBlob seal(const ConstraintCollection& constraints, bool compress,
                         std::optional<std::int32_t> level);
  // A new collection whose left-hand sides are over `env`. Throws
  // ModelError::Decoding (malformed bytes, a comparator code above 2, a name
  // the constraint rules refuse, a left-hand side that does not read).
  static ConstraintCollection decode_v0(ByteView bytes, const ArcEnv& env);
  // The collection of a whole blob (envelope of any version) over `env`,
  // read as its message arrives (collection_scan.hpp): the same collection
  // and the same failures as decode_v0 of BlobEnvelope::open(blob). Throws
  // IoFailure for a payload that does not decompress; may throw Interrupted
  // (wire/byte_stream.hpp).
  static ConstraintCollection decode_blob(ByteView blob, const ArcEnv& env);
};

struct SerModel {
  // The message bytes; the caller holds the model's reader lock.
  static Bytes encode_v0(const Model& model);
  // The blob (envelope version 0) of the same message, streamed into the
  // compressor when compressing (polled_seal.hpp: may throw Interrupted).
  // Throws ModelError::Compression.
  static SealedBlob seal_v0(const Model& model, bool compress, std::optional<std::int32_t> level);
  // A new model over a new environment; throws ModelError::Decoding.
  static Model decode_v0(ByteView bytes);
  // The model of a whole blob (envelope of any version), read as its
  // message arrives (model_blob_reader.hpp): the same model and the same
  // failures as decode_v0 of BlobEnvelope::open(blob). Throws IoFailure for
  // a payload that does not decompress; may throw Interrupted
  // (wire/byte_stream.hpp).
  static Model decode_blob(ByteView blob);
};

}  // namespace qvm
