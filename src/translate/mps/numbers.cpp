#include "translate/mps/numbers.hpp"

#include <cstdint>

#include "translate/text_scan.hpp"

namespace qvm::translate::mps {
namespace {

// 10^0 .. 10^22, each exactly a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

}  // namespace

std::optional<double> read_number(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  const char* const integral = p;
  while (p != end && is_digit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  std::size_t count = static_cast<std::size_t>(p - integral);
  std::size_t fraction = 0;
  if (p != end && *p == '.') {
    ++p;
    // Nineteen digits in all fit the integer; more go to the full reading.
    while (p != end && is_digit(*p) && count + fraction < 20) {
      digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
      ++fraction;
    }
  }
  count += fraction;
  if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53)) return parse_number(field);
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool below = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* const exponent_digits = p;
    while (p != end && is_digit(*p) && p - exponent_digits < 4) exponent = exponent * 10 + (*p++ - '0');
    if (p == exponent_digits) return parse_number(field);
    if (below) exponent = -exponent;
  }
  if (p != end) return parse_number(field);
  const int scale = exponent - static_cast<int>(fraction);  // fraction < 20
  if (scale < -22 || scale > 22) return parse_number(field);
  double value = static_cast<double>(digits);
  value = scale < 0 ? value / kExactPowersOfTen[-scale] : value * kExactPowersOfTen[scale];
  return negative ? -value : value;
}

}  // namespace qvm::translate::mps
