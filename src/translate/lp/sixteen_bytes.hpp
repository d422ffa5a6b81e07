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

// The bytes of `text` from `base` (< text.size()) in one vector, and the
// masks of bytes that match (bit i for the byte at base + i). Near the end
// of a text of sixteen bytes or more, the last sixteen are loaded and the
// bits of those before `base` dropped; in a shorter text the bytes past its
// end read as zeros. Nothing is read beyond the text.
struct SixteenBytes {
  __m128i bytes;
  unsigned skipped = 0;  // leading bytes of `bytes` before base

  SixteenBytes(std::string_view text, std::size_t base) {
    const std::size_t left = text.size() - base;
    if (left >= 16) {
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + base));
    } else if (text.size() >= 16) {
      // Loaded whole rather than copied: a copy read back at once as one
      // vector waits for the bytes stored.
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + text.size() - 16));
      skipped = static_cast<unsigned>(16 - left);
    } else {
      alignas(16) char piece[16] = {};
      std::memcpy(piece, text.data() + base, left);
      bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(piece));
    }
  }

  // The bits of the bytes whose high bit is set in `matches`.
  unsigned mask(__m128i matches) const { return static_cast<unsigned>(_mm_movemask_epi8(matches)) >> skipped; }
  unsigned equal(char c) const { return mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))); }
};

}  // namespace qvm::translate::lp

#endif
