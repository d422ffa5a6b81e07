// The mixing step of the readers' name hashes: one 64 x 64 -> 128-bit
// multiplication folded to 64 bits (fast, and every input bit reaches the
// result).
#pragma once

#include <cstdint>

namespace qvm {

inline std::uint64_t mix_words(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ULL) * (b ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace qvm
