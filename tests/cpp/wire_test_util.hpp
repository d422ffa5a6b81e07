// Helpers shared by the serializer tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "serializer/wire/bytes.hpp"

namespace qvm::testing {

// "08 96 01" -> {0x08, 0x96, 0x01}; blanks are ignored.
inline Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  // Digits are read in pairs, and a trailing odd digit is dropped because the loop needs two left.
  // For example, "08 9" gives the digits "089" and the result {0x08}.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Each byte is written as lowercase high then low nibble, with single blanks between bytes. For
// example, {0x08, 0x96} gives "08 96", which hex reads back to the same bytes.
inline std::string to_hex(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A count of zero gives an empty result.
inline Bytes repeat(const Bytes& part, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline const std::string kDecodePrefix = "decoding failed: failed to decode Protobuf message: ";

}  // namespace qvm::testing
