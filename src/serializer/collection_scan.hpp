// A SerConstraintCollection read as it arrives from a stream, its left-hand
// sides kept as their parts (expression_scan.hpp) until the environment they
// are built over is known: nested in a model, or the message of a whole
// collection blob, read as it decompresses. The dense lists of the
// left-hand sides are never built, so reading costs memory in the terms.
//
// A message that does not read keeps its failure, to be reported when the
// collection is built, as reading it from its own bytes would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/constraint_collection.hpp"
#include "core/environment.hpp"
#include "error/model_error.hpp"
#include "serializer/env_membership.hpp"
#include "serializer/expression_scan.hpp"
#include "serializer/wire/byte_stream.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm {

class ScannedCollection {
 public:
  // The message of a whole blob (envelope of any version), read as it is
  // decompressed (frames that keep their size to themselves are counted in
  // a first pass, stored_message_stream.hpp); building it gives the
  // collection and the failures of SerConstraintCollection::decode_v0 of
  // BlobEnvelope::open(blob). Throws IoFailure for a payload that does not
  // decompress, as open does; may throw Interrupted (wire/byte_stream.hpp).
  static ScannedCollection of_blob(ByteView blob);

  // Reads the message of `length` bytes at the stream's position (all of
  // them, also after a failure).
  void scan(wire::ByteStream& in, std::uint64_t length);

  ConstraintCollection build(const ArcEnv& env, EnvMembership& membership) const;
  // Over an environment of its own: the collection of a whole blob.
  ConstraintCollection build(const ArcEnv& env) const;

 private:
  void read_fields(wire::ByteStream& in, std::uint64_t length);
  std::string_view name_at(std::size_t k) const;
  void clear();

  std::optional<ModelError> failure_;
  ScannedExpressions lhsides_;
  std::vector<double> rhsides_;
  std::vector<std::uint32_t> comparators_;
  std::string names_;  // one after another
  std::vector<std::size_t> name_ends_;
};

}  // namespace qvm
