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
#include <vector>

#include "core/expression.hpp"
#include "serializer/env_membership.hpp"
#include "serializer/envelope.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {

// The layout-0 lists of one expression, built once and then written (the
// size-once writer walks a message twice).
struct SerExpression {
  std::uint32_t num_variables = 0;
  std::vector<std::uint8_t> active;  // 0 or 1 per id
  double offset = 0.0;
  std::vector<double> linear;
  std::uint32_t quad_size = 0;
  std::vector<std::uint32_t> quad_rows, quad_neighbors, quad_lens;
  std::vector<double> quad_values;
  std::uint32_t ho_size = 0;
  std::vector<double> ho_values;
  std::vector<std::uint32_t> ho_indices, ho_lens;

  // The lists of an expression. `active` marks every variable of the terms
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
