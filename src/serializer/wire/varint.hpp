// Base-128 varints: sizes, encoding and bounded decoding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qvm::wire {

constexpr std::size_t kMaxVarintBytes = 10;

constexpr std::size_t varint_size(std::uint64_t value) noexcept {
  // 1 byte per started group of 7 bits; 0 still takes one byte.
  return (static_cast<std::size_t>(std::bit_width(value | 1U)) + 6) / 7;
}

inline std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t value) noexcept {
  while (value >= 0x80) {
    *out++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

// Decodes one varint starting at `pos`, reading no byte at or past `end`.
// A varint is valid when it ends within ten bytes and, at ten bytes, its last
// byte is 0 or 1 (anything more would not fit 64 bits). On success advances
// `pos`; on failure leaves it unchanged and returns false.
inline bool take_varint(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept {
  const std::uint8_t* p = pos;
  if (p == end) return false;
  if (*p < 0x80) {
    value = *p;
    pos = p + 1;
    return true;
  }
  const std::size_t available = static_cast<std::size_t>(end - p);
  const std::size_t limit = available < kMaxVarintBytes ? available : kMaxVarintBytes;
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint8_t byte = p[i];
    result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      if (i == kMaxVarintBytes - 1 && byte > 1) return false;
      value = result;
      pos = p + i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace qvm::wire
