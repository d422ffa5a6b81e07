// Stored form of expressions, SerExpression:
//   1 num_variables: uint32   2 active: packed bool (by id)   3 offset: double
//   4 linear: packed double (by id; layout 1 sparse form: parallel to 14)
//   5 quad_size, 6 quad_neighborhood_indices, 7 quad_neighborhoods,
//   8 quad_neighborhoods_values, 9 quad_neighborhoods_len
//   10 ho_size, 11 ho_values, 12 ho_indices, 13 ho_lens
//   layout 1 only: 14 linear_indices: packed uint32, 19 is_new: bool
// Layout 0 is written; both are read. The message holds ids only: it is read
// over an environment the caller supplies, which must hold every id read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/expression.hpp"
#include "serializer/env_membership.hpp"
#include "serializer/envelope.hpp"
#include "serializer/sealed_blob.hpp"
#include "serializer/term_ids.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {

// What the layout-0 message of one expression needs beyond the expression
// itself, found once and then written (the size-once writer walks a message
// twice). The dense lists (`active` and `linear`, indexed by id) are never
// built: their flags are kept as a set of ids and both are written with
// their runs of zeros, so a record costs memory in proportion to the terms,
// not to the highest id. The record reads the expression when written: the
// expression must outlive it unchanged.
struct SerExpression {
  const Expression* expression = nullptr;
  std::uint32_t num_variables = 0;
  // The ids whose `active` flag is true: dense marks or a sorted list.
  TermIds active;
  std::uint64_t active_len = 0;  // entries of `active`: its highest true id plus one
  std::uint64_t linear_len = 0;  // entries of `linear`: the highest linear id plus one
  std::size_t quad_pairs = 0;    // neighbours over all rows

  // The record of an expression. `active` marks every variable of the terms
  // that is not InvertedBinary and every id with a linear term (so linear
  // terms of InvertedBinary variables survive a round trip). Takes the
  // reader side of the expression's environment for the type lookups; a
  // variable the environment no longer holds throws
  // ModelError::VariableNotExisting.
  static SerExpression from_expression(const Expression& e);

  void write(wire::Writer& w) const;
  Bytes encode() const;

  // Layout-0 message bytes of an expression (encode_expression_v0).
  static Bytes encode(const Expression& e) { return from_expression(e).encode(); }
  // The blob (envelope version 0) of the same message, streamed into the
  // compressor when compressing. Throws ModelError::Compression.
  static SealedBlob seal(const Expression& e, bool compress, std::optional<std::int32_t> level);

  // Readers: ModelError::Decoding for malformed bytes, for quadratic or
  // higher-order lengths that run past their lists, and for a term whose
  // variable the environment does not hold. V1 reads layout 1, V0 and
  // Unversioned layout 0.
  static Expression decode_versioned(ByteView bytes, PayloadVersion version, const ArcEnv& env);
  static Expression decode_v0(ByteView bytes, const ArcEnv& env);
  static Expression decode_v1(ByteView bytes, const ArcEnv& env);
  // Layout 0 with a membership check shared by several expressions over
  // one environment (collections, models).
  static Expression decode_v0(ByteView bytes, const ArcEnv& env, EnvMembership& membership);
};

}  // namespace qvm
