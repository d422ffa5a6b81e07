// Strict UTF-8 validation of stored text fields: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "serializer/wire/bytes.hpp"

namespace qvm::wire {

bool is_valid_utf8(ByteView bytes) noexcept;

// True when all `size` bytes at `p` are ASCII (then they are valid UTF-8):
// the check of short texts, inline, a word at a time.
inline bool is_ascii(const std::uint8_t* p, std::size_t size) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  if (size >= 8) {
    std::uint64_t any = 0;
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, p + i, 8);
      any |= word;
    }
    std::memcpy(&word, p + size - 8, 8);  // the last bytes, overlapping
    return ((any | word) & kHigh) == 0;
  }
  if (size >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + size - 4, 4);
    return ((head | tail) & 0x80808080U) == 0;
  }
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < size; ++i) any |= p[i];
  return any < 0x80;
}

}  // namespace qvm::wire
