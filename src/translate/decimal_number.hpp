// Decimal numbers of LP and MPS text, read as 64-bit floats rounded
// correctly whatever their length: the common short forms inline, in a few
// word steps, and every other text by the general reading.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace qvm::translate {

// Eight bytes of text as one word, the first byte lowest, on any processor.
// The word steps over digits below rely on that order; this is the one
// place that knows the processor's byte order.
[[gnu::always_inline]] inline std::uint64_t load_eight_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Four bytes of text as one word, the first byte lowest.
[[gnu::always_inline]] inline std::uint32_t load_four_bytes(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

// Whether every byte of a word loaded as above is a decimal digit: its high
// half is 3, and adding 6 does not carry it past 9 (':' to '?' do).
[[gnu::always_inline]] inline bool eight_digits(std::uint64_t word) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // eight '0'
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  return (word & kHigh) == kZeros && ((word + 0x0606060606060606ULL) & kHigh) == kZeros;
}

// The value of eight digits loaded as above (the first digit the highest
// in value): pairs of digits, then fours, then all eight.
[[gnu::always_inline]] inline std::uint64_t eight_digits_value(std::uint64_t word) {
  word -= 0x3030303030303030ULL;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

namespace decimal_detail {

// 10^0 .. 10^22, each exactly a double.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An integer of at most this many digits holds in 64 bits.
inline constexpr std::size_t kMostDigits = 19;
// Integers up to 2^53 are exact doubles.
inline constexpr std::uint64_t kExactIntegerLimit = std::uint64_t{1} << 53;
// Exponents of more digits are left to the general reading.
inline constexpr std::size_t kMostExponentDigits = 4;

// Reads a run of decimal digits from p (before end) onto `digits`, counting
// them: eight at a time in a few steps over one word, then one by one.
// Past kMostDigits digits `digits` wraps around and means nothing.
[[gnu::always_inline]] inline const char* read_digits(const char* p, const char* const end, std::uint64_t& digits,
                                                     std::size_t& count) {
  while (end - p >= 8) {
    const std::uint64_t word = load_eight_bytes(p);
    if (!eight_digits(word)) break;
    digits = digits * 100000000 + eight_digits_value(word);
    count += 8;
    p += 8;
  }
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++count) {
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return p;
}

// Reads the exponent digits after an 'e' or 'E' (p past it) into `scale`:
// past them, or nullptr when there are none or more than the general
// reading is left.
[[gnu::always_inline]] inline const char* read_exponent(const char* p, const char* const end, int& scale) {
  const bool below = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const first = p;
  int exponent = 0;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
    if (static_cast<std::size_t>(p - first) == kMostExponentDigits) return nullptr;
    exponent = exponent * 10 + (*p - '0');
  }
  if (p == first) return nullptr;
  scale += below ? -exponent : exponent;
  return p;
}

}  // namespace decimal_detail

// Reads a number of the common form "[-]digits[.digits][(e|E)[+|-]digits]"
// that starts at p (before end) into `value`, correctly rounded: its digits
// (at most 19, as one integer of at most 2^53) and its power of ten (at most
// 22 either way) are exact doubles, so one product or quotient rounds as the
// general reading does. Returns where the number stops, or nullptr (`value`
// of no meaning) for a text of no such number; the caller then takes the
// general reading. The answer does not wait on the value's division:
// callers branch on it, not on the value.
[[gnu::visibility("hidden"), gnu::always_inline]] inline const char* read_common_decimal(const char* p,
                                                                                         const char* const end,
                                                                                         double& value) {
  using namespace decimal_detail;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  std::size_t count = 0;
  p = read_digits(p, end, digits, count);
  std::size_t fraction = 0;
  if (p != end && *p == '.') {
    ++p;
    p = read_digits(p, end, digits, fraction);
    count += fraction;
  }
  if (count == 0 || count > kMostDigits || digits > kExactIntegerLimit) return nullptr;
  int scale = -static_cast<int>(fraction);
  if (p != end && (*p | 0x20) == 'e') {
    p = read_exponent(p + 1, end, scale);
    if (p == nullptr) return nullptr;
  }
  if (scale < -22 || scale > 22) return nullptr;
  const double whole = static_cast<double>(digits);
  const double unsigned_value = scale < 0 ? whole / kExactPowersOfTen[-scale] : whole * kExactPowersOfTen[scale];
  value = negative ? -unsigned_value : unsigned_value;
  return p;
}

// The general reading of a whole text: optional '-', digits with an
// optional point and exponent, of any length, or one of the words "inf",
// "infinity", "nan" in any letter case. Correctly rounded: a value beyond
// the largest double reads as infinity, one below the least as zero (its
// sign kept). Nothing for any other text.
std::optional<double> read_decimal_in_full(std::string_view text);

// A 64-bit float in decimal syntax: an optional '+' or '-', then a number of
// the general reading. The whole text must be the number.
[[gnu::visibility("hidden")]] inline std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  const char* const end = text.data() + text.size();
  double value = 0.0;
  if (read_common_decimal(text.data(), end, value) == end) return value;
  return read_decimal_in_full(text);
}

}  // namespace qvm::translate
