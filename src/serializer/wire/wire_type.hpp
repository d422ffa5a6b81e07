// The six wire types of the field keys and their names in failure texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvm::wire {

// The values are the three low bits of a field key; next() takes its one-byte path only for values
// 0 to 5.
enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

constexpr std::string_view wire_type_name(WireType type) noexcept {
  switch (type) {
    case WireType::Varint:
      return "Varint";
    case WireType::SixtyFourBit:
      return "SixtyFourBit";
    case WireType::LengthDelimited:
      return "LengthDelimited";
    case WireType::StartGroup:
      return "StartGroup";
    case WireType::EndGroup:
      return "EndGroup";
    case WireType::ThirtyTwoBit:
      return "ThirtyTwoBit";
  }
  // Reached only for a value outside the six enumerators, such as one cast from key bits 6 or 7.
  return "?";
}

// For example, field 3 with LengthDelimited gives (3 << 3) | 2 = 26.
constexpr std::uint64_t field_key(std::uint32_t field, WireType type) noexcept {
  return (static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint64_t>(type);
}

}  // namespace qvm::wire
