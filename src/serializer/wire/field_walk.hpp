// What Reader (a buffer) and StreamReader (a stream) share in walking the
// fields of a message: reading a field key and skipping a value of any wire
// type. Written once so that both accept, refuse and word failures alike.
//
// A Cursor is how a reader takes its bytes:
//   bool take(std::uint64_t& value)  the next varint; false where none ends in time
//   std::uint64_t left() const       the bytes left to read
//   void skip(std::uint64_t count)   passes `count` bytes (at most left())
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/wire_type.hpp"

namespace qvm::wire {

// Reads a field key: its field number and wire type, or the failure that
// refuses it.
template <typename Cursor>
void read_field_key(Cursor& cursor, std::uint32_t& field, WireType& type) {
  std::uint64_t key = 0;
  if (!cursor.take(key)) throw DecodeFailure("invalid varint");
  if (key > std::numeric_limits<std::uint32_t>::max()) {
    throw DecodeFailure("invalid key value: " + std::to_string(key));
  }
  const std::uint64_t type_number = key & 0x7;
  if (type_number > 5) throw DecodeFailure("invalid wire type value: " + std::to_string(type_number));
  field = static_cast<std::uint32_t>(key >> 3);
  if (field == 0) throw DecodeFailure("invalid tag value: 0");
  type = static_cast<WireType>(type_number);
}

// Skips a value of wire type `type` in field `field`; a group takes one of
// the `budget` nesting levels left.
template <typename Cursor>
void skip_field_value(Cursor& cursor, WireType type, std::uint32_t field, int budget) {
  if (budget <= 0) throw DecodeFailure("recursion limit reached");
  std::uint64_t length = 0;
  switch (type) {
    case WireType::Varint: {
      std::uint64_t ignored = 0;
      if (!cursor.take(ignored)) throw DecodeFailure("invalid varint");
      return;
    }
    case WireType::SixtyFourBit:
      length = 8;
      break;
    case WireType::ThirtyTwoBit:
      length = 4;
      break;
    case WireType::LengthDelimited:
      if (!cursor.take(length)) throw DecodeFailure("invalid varint");
      break;
    case WireType::StartGroup:
      for (;;) {
        std::uint32_t inner_field = 0;
        WireType inner_type = WireType::Varint;
        read_field_key(cursor, inner_field, inner_type);
        if (inner_type == WireType::EndGroup) {
          if (inner_field != field) throw DecodeFailure("unexpected end group tag");
          return;
        }
        skip_field_value(cursor, inner_type, inner_field, budget - 1);
      }
    case WireType::EndGroup:
      throw DecodeFailure("unexpected end group tag");
  }
  if (length > cursor.left()) throw DecodeFailure("buffer underflow");
  cursor.skip(length);
}

}  // namespace qvm::wire
