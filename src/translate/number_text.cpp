#include "translate/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "util/number_format.hpp"

namespace qvm::translate {
namespace {

constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

// Room for any form the fast paths write: a 64-bit integer, or the shortest
// round-trip form without an exponent, with ".0".
constexpr std::size_t kFastRoom = 40;

bool small_whole(double value) {
  return std::fabs(value) < kExactIntegerLimit && value == std::trunc(value) &&
         !(value == 0.0 && std::signbit(value));
}

std::size_t write_integer(char* at, double value) {
  const auto result = std::to_chars(at, at + kFastRoom, static_cast<long long>(value));
  return static_cast<std::size_t>(result.ptr - at);
}

// The shortest form when it is positional, else 0. From 2^53 on every
// value is whole and the positional form would spell out all its exact
// digits; the general formatter pads the shortest digits with zeros.
std::size_t write_shortest_positional(char* at, double value) {
  if (!std::isfinite(value) || std::fabs(value) >= kExactIntegerLimit) return 0;
  const auto result = std::to_chars(at, at + kFastRoom, value);
  if (result.ec != std::errc()) return 0;
  const auto n = static_cast<std::size_t>(result.ptr - at);
  for (std::size_t i = 0; i < n; ++i) {
    if (at[i] == 'e') return 0;
  }
  return n;
}

// Writes the fast forms into `at` (kFastRoom bytes); 0 when the value needs
// the general formatter.
std::size_t write_plain_fast(char* at, double value) {
  if (small_whole(value)) return write_integer(at, value);
  return write_shortest_positional(at, value);
}

std::size_t write_whole_with_decimal_fast(char* at, double value) {
  if (small_whole(value)) {
    const std::size_t n = write_integer(at, value);
    at[n] = '.';
    at[n + 1] = '0';
    return n + 2;
  }
  if (std::isfinite(value) && value == std::trunc(value)) return 0;
  return write_shortest_positional(at, value);
}

void append_whole_with_decimal_slow(std::string& out, double value) {
  if (std::isfinite(value) && value == std::trunc(value)) {
    append_fixed(out, value, 1);
    return;
  }
  append_float(out, value);
}

using FastWriter = std::size_t (*)(char* at, double value);
using SlowWriter = void (*)(std::string& out, double value);

// Writes the value with `fast`, or with `slow` when the fast form does not
// apply.
void append_fast_or_slow(std::string& out, double value, FastWriter fast, SlowWriter slow) {
  char buffer[kFastRoom + 2];
  const std::size_t n = fast(buffer, value);
  if (n != 0) {
    out.append(buffer, n);
    return;
  }
  slow(out, value);
}

void append_fast_or_slow(TextBuffer& out, double value, FastWriter fast, SlowWriter slow) {
  const std::size_t n = fast(out.room(kFastRoom + 2), value);
  if (n != 0) {
    out.commit(n);
    return;
  }
  std::string text;
  slow(text, value);
  out += text;
}

}  // namespace

void append_plain_number(std::string& out, double value) {
  append_fast_or_slow(out, value, &write_plain_fast, &append_float);
}

void append_plain_number(TextBuffer& out, double value) {
  append_fast_or_slow(out, value, &write_plain_fast, &append_float);
}

void append_whole_with_decimal(std::string& out, double value) {
  append_fast_or_slow(out, value, &write_whole_with_decimal_fast, &append_whole_with_decimal_slow);
}

void append_whole_with_decimal(TextBuffer& out, double value) {
  append_fast_or_slow(out, value, &write_whole_with_decimal_fast, &append_whole_with_decimal_slow);
}

}  // namespace qvm::translate
