#include "translate/lp/plain_number.hpp"

#include <cstddef>
#include <cstdint>

#include "translate/text_scan.hpp"

namespace qvm::translate::lp {
namespace {

// The blanks trimming removes from ASCII text.
bool is_blank(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

// Exact doubles: an integer below 2^53 divided by one of them rounds once,
// to what the full reading of its decimal gives.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::optional<double> lp_number(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && is_blank(*p)) ++p;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  std::size_t count = 0;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++count) {
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  std::size_t fraction = 0;
  if (p != end && *p == '.') {
    ++p;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++fraction) {
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    count += fraction;
  }
  while (p != end && is_blank(*p)) ++p;
  if (p != end || count == 0 || count > 15) return parse_number(trim(text));
  const double whole = static_cast<double>(digits);
  const double value = fraction == 0 ? whole : whole / kExactPowersOfTen[fraction];
  return negative ? -value : value;
}

}  // namespace qvm::translate::lp
