// Runs of zero bytes, which both message readers pass over as counts: a zero
// byte is a whole varint of 0, eight of them a double of +0.0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvm::wire {

// The number of zero bytes from `p`, at most up to `end`.
inline std::size_t zero_run(const std::uint8_t* p, const std::uint8_t* end) noexcept {
  const std::uint8_t* const start = p;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != 0) {
      return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(word)) / 8;
    }
    p += 8;
  }
  while (p != end && *p == 0) ++p;
  return static_cast<std::size_t>(p - start);
}

}  // namespace qvm::wire
