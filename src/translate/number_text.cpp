#include "translate/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "util/number_format.hpp"

namespace qvm::translate {
namespace {

constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

bool small_whole(double value) {
  return std::fabs(value) < kExactIntegerLimit && value == std::trunc(value) &&
         !(value == 0.0 && std::signbit(value));
}

void append_integer(std::string& out, double value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace

void append_plain_number(std::string& out, double value) {
  if (small_whole(value)) return append_integer(out, value);
  if (std::isfinite(value)) {
    // The shortest form, used as it is when it is positional.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::size_t n = static_cast<std::size_t>(result.ptr - buffer);
    if (result.ec == std::errc() && std::memchr(buffer, 'e', n) == nullptr) {
      out.append(buffer, n);
      return;
    }
  }
  append_float(out, value);
}

void append_whole_with_decimal(std::string& out, double value) {
  if (small_whole(value)) {
    append_integer(out, value);
    out += ".0";
    return;
  }
  if (std::isfinite(value) && value == std::trunc(value)) {
    append_fixed(out, value, 1);
    return;
  }
  append_plain_number(out, value);
}

}  // namespace qvm::translate
