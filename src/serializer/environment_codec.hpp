// Stored form of environments, SerEnvironment:
//   2 varcount: uint32            3 binary, 4 spin, 5 integer, 6 real: packed uint32 ids
//   7..10 names per group         11..14 integer bound flags and values
//   15..18 real bound flags and values
//   layout 0: 19 variables_len: uint64, 20 ghosts: packed uint32,
//             21 inverted_binary: packed uint32, 22 inverted_binary_names
//   layout 1: 21 inverted_binary, 23 binary_is_inverted: packed bool,
//             24 next_idx: optional uint32
// Layout 0 is written; both are read. Readers rebuild a new environment (new
// environment id) that keeps every stored id, name, type and bound; its
// variables are listed in ascending id order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "serializer/envelope.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/wire/value_ranges.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {

// The bound lists of one group (Integer or Real): a flag per variable and
// the values of the sides that are values.
struct StoredBounds {
  std::vector<std::uint8_t> has_lower;
  std::vector<std::uint8_t> has_upper;
  std::vector<double> lower;
  std::vector<double> upper;

  void append(const Bounds& bounds);
};

// The layout-0 record of an environment. Names are views into the
// environment: the record lives no longer than the lock it was built under.
struct SerEnvironment {
  std::uint32_t varcount = 0;
  std::vector<std::uint32_t> binary, spin, integer, real, inverted_binary;
  // The ids between one variable and the next (in the environment's order)
  // that no variable holds, one range per gap: an environment holding ids 0
  // and 2^32 - 2 has one range of four billion ids, written as they are made.
  std::vector<wire::ValueRange> ghosts;
  std::vector<std::string_view> binary_names, spin_names, integer_names, real_names, inverted_binary_names;
  StoredBounds integer_bounds, real_bounds;
  std::uint64_t variables_len = 1;

  // One walk over the variables in the environment's order; the caller holds
  // the environment's lock.
  static SerEnvironment from_environment(const Environment& env);

  // The fields in ascending number, empty ones left out.
  void write(wire::Writer& w) const;
  Bytes encode() const;

  // The layout-0 message bytes; the ArcEnv form takes the reader side for
  // the whole call.
  static Bytes encode(const Environment& env);
  static Bytes encode(const ArcEnv& env);

  // V0 and Unversioned read layout 0, V1 reads layout 1.
  static Environment decode_versioned(ByteView bytes, PayloadVersion version);
  // Throw ModelError::Decoding for malformed bytes and for stored lists that
  // do not fit together (a name, flag or bound value missing, bounds an
  // integer variable cannot have, a repeated id or name, an inverted binary
  // variable "~x" without a binary "x" to link with).
  static Environment decode_v0(ByteView bytes);
  static Environment decode_v1(ByteView bytes);
};

}  // namespace qvm
