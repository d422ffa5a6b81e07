// Runs of consecutive unsigned 32-bit values, and the bytes their varints
// take, found without visiting the values: a run of four billion ids is
// sized in a few steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "serializer/wire/varint.hpp"

namespace qvm::wire {

// The values first, first + 1, ..., end - 1 (none when end <= first).
struct ValueRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

// The bytes of the varints of one range: the values split where the varint
// grows a byte (2^7, 2^14, 2^21, 2^28), each part a count times its width.
constexpr std::size_t varint_bytes_of(ValueRange range) noexcept {
  std::size_t bytes = 0;
  std::uint64_t from = range.first;
  const std::uint64_t end = range.end;
  for (std::size_t width = varint_size(from); from < end; ++width) {
    const std::uint64_t width_end = std::min<std::uint64_t>(end, std::uint64_t{1} << (7 * width));
    bytes += static_cast<std::size_t>(width_end - from) * width;
    from = width_end;
  }
  return bytes;
}

constexpr std::size_t varint_bytes_of(std::span<const ValueRange> ranges) noexcept {
  std::size_t bytes = 0;
  for (const ValueRange& range : ranges) bytes += varint_bytes_of(range);
  return bytes;
}

}  // namespace qvm::wire
