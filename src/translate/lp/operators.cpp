#include "translate/lp/operators.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "translate/lp/sixteen_bytes.hpp"

namespace qvm::translate::lp {
namespace {

// The operator characters of a text in order, found with one vectorised
// search per character (a constraint line holds few of them; the library's
// find_first_of would search the set once per byte).
class OperatorChars {
 public:
  explicit OperatorChars(std::string_view text) : text_(text) {
    for (std::size_t k = 0; k < 3; ++k) next_[k] = find(k, 0);
  }

  // The position of the next operator character, or npos.
  std::size_t next() {
    const std::size_t pos = std::min({next_[0], next_[1], next_[2]});
    if (pos == std::string_view::npos) return pos;
    for (std::size_t k = 0; k < 3; ++k) {
      if (next_[k] == pos) next_[k] = find(k, pos + 1);
    }
    return pos;
  }

 private:
  std::size_t find(std::size_t k, std::size_t from) const {
    if (from >= text_.size()) return std::string_view::npos;
    const void* hit = std::memchr(text_.data() + from, kChars[k], text_.size() - from);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
  }

  static constexpr char kChars[3] = {'<', '>', '='};
  std::string_view text_;
  std::size_t next_[3];
};

#if !defined(__SSE2__)
// The bytes of a word equal to c, as the high bit of each such byte.
std::uint64_t bytes_equal(std::uint64_t word, char c) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
  // A byte of x is zero exactly where its high bit stays clear here.
  return ~(((x & kLow7) + kLow7) | x) & ~kLow7;
}
#endif

// Calls f(pos) for the position of each operator character of a text, in
// order: a short text sixteen (or eight) bytes at a time, a longer one
// through OperatorChars.
template <typename F>
void for_each_operator_char(std::string_view text, F&& f) {
  constexpr std::size_t kShortText = 96;
  if (text.size() > kShortText) {
    OperatorChars chars(text);
    for (std::size_t pos = chars.next(); pos != std::string_view::npos; pos = chars.next()) f(pos);
    return;
  }
  std::size_t base = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time (see SixteenBytes for the last few).
  const __m128i less = _mm_set1_epi8('<'), greater = _mm_set1_epi8('>'), equals = _mm_set1_epi8('=');
  for (; base < text.size(); base += 16) {
    const SixteenBytes v(text, base);
    auto hits = v.mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v.bytes, less), _mm_cmpeq_epi8(v.bytes, greater)),
                                    _mm_cmpeq_epi8(v.bytes, equals)));
    while (hits != 0) {
      f(base + static_cast<std::size_t>(std::countr_zero(hits)));
      hits &= hits - 1;
    }
  }
#else
  for (; base + 8 <= text.size(); base += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + base, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::uint64_t hits = bytes_equal(word, '<') | bytes_equal(word, '>') | bytes_equal(word, '=');
    while (hits != 0) {
      f(base + static_cast<std::size_t>(std::countr_zero(hits)) / 8);
      hits &= hits - 1;
    }
  }
  for (std::size_t pos = base; pos < text.size(); ++pos) {
    if (is_operator_char(text[pos])) f(pos);
  }
#endif
}

}  // namespace

Comparator comparator_of(std::size_t op) {
  switch (op) {
    case 0:
    case 3:
      return Comparator::Eq;
    case 1:
    case 4:
      return Comparator::Le;
    default:
      return Comparator::Ge;
  }
}

// One pass over the operator characters: a run of k '=' holds k / 2 "==",
// and a '<' or '>' followed by '=' one "<=" or ">=".
void count_operators(std::string_view text, OperatorCounts& counts) {
  std::size_t run_end = 0;  // past the run of '=' counted last
  for_each_operator_char(text, [&](std::size_t pos) {
    const char c = text[pos];
    if (c == '=') {
      if (pos < run_end) return;
      std::size_t run = pos;
      while (run < text.size() && text[run] == '=') ++run;
      counts[0] += (run - pos) / 2;
      counts[3] += run - pos;
      run_end = run;
      return;
    }
    const bool followed_by_equals = pos + 1 < text.size() && text[pos + 1] == '=';
    counts[c == '<' ? 4 : 5] += 1;
    if (followed_by_equals) counts[c == '<' ? 1 : 2] += 1;
  });
}

OperatorPositions operator_positions(std::string_view text) {
  OperatorPositions first;
  first.fill(std::string_view::npos);
  const auto note = [&](std::size_t op, std::size_t pos) {
    if (first[op] == std::string_view::npos) first[op] = pos;
  };
  for_each_operator_char(text, [&](std::size_t pos) {
    const char c = text[pos];
    const bool followed_by_equals = pos + 1 < text.size() && text[pos + 1] == '=';
    note(c == '=' ? 3 : c == '<' ? 4 : 5, pos);
    if (followed_by_equals) note(c == '=' ? 0 : c == '<' ? 1 : 2, pos);
  });
  return first;
}

std::size_t first_operator(const OperatorCounts& counts) {
  for (std::size_t op = 0; op < counts.size(); ++op) {
    if (counts[op] > 0) return op;
  }
  return counts.size();
}

}  // namespace qvm::translate::lp
