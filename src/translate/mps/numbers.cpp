#include "translate/mps/numbers.hpp"

#include <cstdint>
#include <cstring>

#include "translate/text_scan.hpp"

namespace qvm::translate::mps {
namespace {

// 10^0 .. 10^22, each exactly a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Appends the run of digits at `p` (before `end`) to `digits`, eight at a
// time while eight are there, as long as `count` stays below `limit`.
// Returns where the run ends.
[[gnu::always_inline]] inline const char* add_digits(const char* p, const char* end, std::uint64_t& digits, std::size_t& count,
                       std::size_t limit) {
  while (end - p >= 8 && count + 8 <= limit) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    // Every byte '0'..'9': its high half 3, and adding 6 keeps it so.
    if ((chunk & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL ||
        ((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL)
      break;
    chunk -= 0x3030303030303030ULL;  // the first digit in the lowest byte
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
    chunk = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
    digits = digits * 100000000ULL + chunk;
    p += 8;
    count += 8;
  }
  while (p != end && is_digit(*p) && count < limit) {
    digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    ++count;
  }
  return p;
}

}  // namespace

std::optional<double> read_number(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // Reading stops after twenty digits; more than nineteen go to the full
  // reading, whatever the integer became.
  std::uint64_t digits = 0;
  std::size_t count = 0;
  p = add_digits(p, end, digits, count, 20);
  std::size_t fraction = 0;
  if (p != end && *p == '.') {
    const std::size_t integral = count;
    p = add_digits(p + 1, end, digits, count, 20);
    fraction = count - integral;
  }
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
