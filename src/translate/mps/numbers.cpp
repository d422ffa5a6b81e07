/*
 * Converts the text of an MPS number field to a double without a general parser where it can.
 * read_number scans an optional minus sign, integer digits, decimals and an exponent. When the
 * whole field matches and its digits fit, add_digits turns them into one 64-bit integer, which one
 * multiplication or division by an exact power of ten scales. Every other field goes to
 * parse_number.
 */
#include "translate/mps/numbers.hpp"

#include <cstdint>
#include <cstring>

#include "translate/text_scan.hpp"

namespace qvm::translate::mps {
namespace {

// 10^0 .. 10^22, each exactly a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Casting to unsigned char makes characters below '0' wrap to large values, so one comparison
// tests both ends of the range.
bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The digits from `p` to `end` (all of them digits) appended to `digits`:
// eight and four at a time, then one by one.
[[gnu::always_inline]] inline std::uint64_t add_digits(const char* p, const char* end, std::uint64_t digits) {
  for (; end - p >= 8; p += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    // Each step below merges neighbouring fields into one value of twice the width: pairs of
    // digits, then groups of four, then the two halves of eight.
    chunk -= 0x3030303030303030ULL;  // the first digit in the lowest byte
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
    chunk = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
    digits = digits * 100000000ULL + chunk;
  }
  if (end - p >= 4) {
    std::uint32_t chunk;
    std::memcpy(&chunk, p, 4);
    chunk -= 0x30303030U;
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FFU;
    chunk = (chunk * 100 + (chunk >> 16)) & 0xFFFFU;
    digits = digits * 10000ULL + chunk;
    p += 4;
  }
  for (; p != end; ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  return digits;
}

const char* skip_digits(const char* p, const char* end) {
  while (p != end && is_digit(*p)) ++p;
  return p;
}

}  // namespace

std::optional<double> read_number(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const integral = p;
  const char* const integral_end = p = skip_digits(p, end);
  const char* decimals = p;
  const char* decimals_end = p;
  if (p != end && *p == '.') {
    decimals = p + 1;
    decimals_end = p = skip_digits(p + 1, end);
  }
  // A field with no digit before or after the point, such as "-", "." or a word, is left for
  // parse_number to accept or refuse.
  if (integral == integral_end && decimals == decimals_end) return parse_number(field);
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool below = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    // At most four exponent digits are read, so the int cannot overflow. A fifth digit leaves p
    // short of end, and the field goes to parse_number.
    const char* const exponent_digits = p;
    while (p != end && is_digit(*p) && p - exponent_digits < 4) exponent = exponent * 10 + (*p++ - '0');
    if (p == exponent_digits) return parse_number(field);
    if (below) exponent = -exponent;
  }
  if (p != end) return parse_number(field);
  // Trailing zeros of the decimals change nothing but the work ("1.000000"
  // is the integer 1, with no division).
  while (decimals_end != decimals && decimals_end[-1] == '0') --decimals_end;
  const auto integral_count = static_cast<std::size_t>(integral_end - integral);
  const auto fraction = static_cast<std::size_t>(decimals_end - decimals);
  // Nineteen decimal digits always fit in 64 bits, and twenty may not.
  if (integral_count + fraction > 19) return parse_number(field);
  const std::uint64_t digits = add_digits(decimals, decimals_end, add_digits(integral, integral_end, 0));
  // Integers up to 2^53 are exact doubles, so the conversion below loses nothing.
  if (digits > (std::uint64_t{1} << 53)) return parse_number(field);
  // For "1.25e1" the digits are 125, fraction is 2 and exponent is 1. The scale is then -1, giving
  // 125 / 10 = 12.5.
  const int scale = exponent - static_cast<int>(fraction);  // fraction < 20
  if (scale < -22 || scale > 22) return parse_number(field);
  double value = static_cast<double>(digits);
  if (scale < 0) {
    // Dividing by an exact 10^k rounds once. Multiplying by 10^-k would not, because 10^-k is not
    // an exact double.
    value /= kExactPowersOfTen[-scale];
  } else if (scale > 0) {
    value *= kExactPowersOfTen[scale];
  }
  // "-0" gives -0.0, keeping the sign.
  return negative ? -value : value;
}

}  // namespace qvm::translate::mps
