// Base-128 varints: sizes, encoding and bounded decoding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace detail {

constexpr std::uint64_t kContinuationBits = 0x8080808080808080ULL;

// The 7-bit groups of `value` (below 2^56), one per byte, little-endian.
constexpr std::uint64_t spread_groups(std::uint64_t v) noexcept {
  return (v & 0x7FULL) | ((v << 1) & 0x7F00ULL) | ((v << 2) & 0x7F0000ULL) | ((v << 3) & 0x7F000000ULL) |
         ((v << 4) & 0x7F00000000ULL) | ((v << 5) & 0x7F0000000000ULL) | ((v << 6) & 0x7F000000000000ULL) |
         ((v << 7) & 0x7F00000000000000ULL);
}

// The inverse: the 7-bit groups of the low bytes of `w` joined.
constexpr std::uint64_t gather_groups(std::uint64_t w) noexcept {
  return (w & 0x7FULL) | ((w >> 1) & (0x7FULL << 7)) | ((w >> 2) & (0x7FULL << 14)) |
         ((w >> 3) & (0x7FULL << 21)) | ((w >> 4) & (0x7FULL << 28)) | ((w >> 5) & (0x7FULL << 35)) |
         ((w >> 6) & (0x7FULL << 42)) | ((w >> 7) & (0x7FULL << 49));
}

}  // namespace detail

// Writes the varint of `value` at `out` without touching `end` or beyond;
// returns the byte after it, or nullptr when it does not fit. With eight bytes
// of room a varint of up to eight bytes is stored as one word (bytes after it
// are scratch that later writes overwrite).
inline std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t value, std::uint8_t* end) noexcept {
  const std::size_t room = static_cast<std::size_t>(end - out);
  const std::size_t size = varint_size(value);
  if (room >= 8 && size <= 8) {  // no branch on the width: widths vary unpredictably
    const std::uint64_t word =
        detail::spread_groups(value) | (detail::kContinuationBits & ((1ULL << (8 * (size - 1))) - 1));
    std::memcpy(out, &word, 8);
    return out + size;
  }
  if (room < size) return nullptr;
  return put_varint(out, value);
}

// Decodes one varint starting at `pos`, reading no byte at or past `end`.
// A varint is valid when it ends within ten bytes and, at ten bytes, its last
// byte is 0 or 1 (anything more would not fit 64 bits). On success advances
// `pos`; on failure leaves it unchanged and returns false.
inline bool take_varint(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept {
  const std::uint8_t* p = pos;
  const std::size_t available = static_cast<std::size_t>(end - p);
  if (available >= 8) {
    // Up to eight bytes at once: find the first byte without a continuation bit.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t stops = ~word & detail::kContinuationBits;
    if (stops != 0) {
      const std::size_t size = static_cast<std::size_t>(std::countr_zero(stops)) / 8 + 1;
      const std::uint64_t kept = size == 8 ? word : word & ((1ULL << (8 * size)) - 1);
      value = detail::gather_groups(kept);
      pos = p + size;
      return true;
    }
  }
  if (available == 0) return false;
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
