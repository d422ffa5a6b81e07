// Splits the text of an LP objective or left-hand side into tokens.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

// Bracket groups nest at most this deep; parenthesised groups likewise.
inline constexpr int kMaxNesting = 100;

// Appends the tokens of `text` to `out` (identifiers as views into `text`).
// Throws ModelError::Translation: "Unexpected character: {}", an invalid
// number, or nesting deeper than kMaxNesting.
//
// With a sink, long texts are handed over in pieces: once `out` holds many
// tokens, the sink is called right before a sign that stands outside any
// group (so that the tokens of the text so far end with whole products) and
// is expected to take and clear `out`.
using LpTokenSink = std::function<void()>;
void lp_tokenize(std::string_view text, LpTokenBatch& out, const LpTokenSink* sink = nullptr);

// The same for the parts of one expression (which read as their texts
// joined by blanks) when every byte of them is plain: a blank, a sign, '*',
// a digit, '.', an ASCII letter or '_'. Products of at most one name come
// as one Term or Constant token each, the others as their own tokens (the
// stars left out). Returns false, adding nothing, for text that is not
// plain; throws the errors lp_tokenize throws for it.
bool lp_tokenize_plain(std::span<const std::string_view> parts, LpTokenBatch& out,
                       const LpTokenSink* sink = nullptr);

// Where a name of plain text that goes on at `pos` ends: at the first byte
// that is no ASCII letter, digit or '_' (sixteen bytes at a time while the
// text has them). Inline: the one-pass readers call it for every name.
[[gnu::visibility("hidden")]] inline std::size_t lp_plain_name_end(std::string_view text, std::size_t pos) {
#if defined(__SSE2__)
  const __m128i zero_digit = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), underscore = _mm_set1_epi8('_');
  const __m128i case_bit = _mm_set1_epi8(0x20), small_a = _mm_set1_epi8('a'), last_letter = _mm_set1_epi8(25);
  while (text.size() - pos >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const __m128i d = _mm_sub_epi8(v, zero_digit);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, case_bit), small_a);
    const __m128i name = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d),
                                                   _mm_cmpeq_epi8(_mm_min_epu8(l, last_letter), l)),
                                      _mm_cmpeq_epi8(v, underscore));
    const auto in_name = static_cast<unsigned>(_mm_movemask_epi8(name));
    if (in_name != 0xFFFF) return pos + static_cast<std::size_t>(std::countr_zero(~in_name));
    pos += 16;
  }
#endif
  const auto in_name = [](char c) {
    return static_cast<unsigned char>(c - '0') < 10 || static_cast<unsigned char>((c | 0x20) - 'a') < 26 || c == '_';
  };
  while (pos < text.size() && in_name(text[pos])) ++pos;
  return pos;
}

// Tokens in `out` from which the sink is called.
inline constexpr std::size_t kPieceTokens = 1 << 13;

}  // namespace qvm::translate::lp
