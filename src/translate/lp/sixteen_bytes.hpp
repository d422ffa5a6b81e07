// Sixteen bytes of a text in one vector, for the scans that look at a line
// sixteen bytes at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qvm::translate::lp {

// The sixteen bytes of `text` from `base` (< text.size()); near the end,
// the bytes past it read as zeros, so nothing is read beyond the text.
inline __m128i sixteen_bytes(std::string_view text, std::size_t base) {
  const std::size_t n = std::min<std::size_t>(16, text.size() - base);
  if (n == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + base));
  alignas(16) char piece[16] = {};
  std::memcpy(piece, text.data() + base, n);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(piece));
}

}  // namespace qvm::translate::lp

#endif
