// The numbers of bounds lines and right-hand sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "translate/text_scan.hpp"

namespace qvm::translate::lp {

// parse_number(trim(text)), for any text.
std::optional<double> lp_number_in_full(std::string_view text);

namespace plain_number_detail {

// Exact doubles: an integer below 2^53 divided by one of them rounds once,
// to what the full reading of its decimal gives.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Reads a run of decimal digits from p (before end) onto `digits`, counting
// them: eight at a time in a few steps over one word where the processor
// allows it, then one by one.
[[gnu::always_inline]] inline const char* read_digits(const char* p, const char* const end, std::uint64_t& digits,
                                                     std::size_t& count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // eight '0'
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & kHigh) != kZeros || ((word + 0x0606060606060606ULL) & kHigh) != kZeros) break;
    // Pairs of digits, then fours, then all eight (the first digit lowest).
    word -= kZeros;
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
    digits = digits * 100000000 + word;
    count += 8;
    p += 8;
  }
#endif
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++count) {
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return p;
}

}  // namespace plain_number_detail

// Reads a number of the form "[-]digits[.digits]" of at most 15 digits
// that starts at p (before end) into `value`, as parse_number reads the
// text from p to where it stops: past the number, or nullptr (`value` of no
// meaning) when there are no digits or more than 15.
[[gnu::visibility("hidden")]] inline const char* lp_short_number_at(const char* p, const char* const end, double& value) {
  using namespace plain_number_detail;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // (Digits past the 15 taken here may wrap around: they are declined.)
  std::uint64_t digits = 0;
  std::size_t count = 0;
  p = read_digits(p, end, digits, count);
  std::size_t fraction = 0;
  if (p != end && *p == '.') {
    ++p;
    p = read_digits(p, end, digits, fraction);
    count += fraction;
  }
  if (count == 0 || count > 15) return nullptr;
  const double whole = static_cast<double>(digits);
  const double unsigned_value = fraction == 0 ? whole : whole / kExactPowersOfTen[fraction];
  value = negative ? -unsigned_value : unsigned_value;
  return p;
}

// The common form "[-]digits[.digits]" of at most 15 digits between ASCII
// blanks, read in one pass into `value` (as parse_number(trim(text)) reads
// it, bit for bit); false, `value` of no meaning, for any other text. The
// result is never infinite, and the answer does not wait for the value's
// division: callers branch on it, not on the value.
[[gnu::visibility("hidden")]] inline bool lp_short_number(std::string_view text, double& value) {
  using namespace plain_number_detail;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && is_ascii_blank(*p)) ++p;
  p = lp_short_number_at(p, end, value);
  if (p == nullptr) return false;
  while (p != end && is_ascii_blank(*p)) ++p;
  return p == end;
}

// parse_number(trim(text)), bit for bit: the short form above inline, any
// other text by the full reading.
[[gnu::visibility("hidden")]] inline std::optional<double> lp_number(std::string_view text) {
  double value = 0.0;
  if (lp_short_number(text, value)) return value;
  return lp_number_in_full(text);
}

}  // namespace qvm::translate::lp
