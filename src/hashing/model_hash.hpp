// The model hash: SipHash-1-3 under zero keys of the 64-bit little-endian
// length of the model's hash encoding followed by the encoding. The
// encoding has the SerModel layout:
//   1 objective: expression hash encoding (see expression_hash.hpp)
//   2 constraints: SerConstraintCollection layout, left-hand sides as
//     expression hash encodings, in collection order
//   3 environment: SerEnvironment fields 2 to 18 over every variable of the
//     environment, by position in ascending id order (InvertedBinary
//     variables take a position but are not listed)
//   4 name   5 sense text
// Equal models hash equal in every process.
#pragma once

#include <cstdint>

#include "core/model.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm {

// The hash encoding as bytes.
Bytes encode_model_for_hash(const Model& model);

// The digest, computed while the encoding streams through the hasher. The
// caller holds the model's reader lock; each expression's environment and
// the model's environment take their reader side for their lookups.
std::uint64_t model_hash_digest(const Model& model);

}  // namespace qvm
