/*
 * Turns floats and integers into text with std::to_chars, writing into local buffers checked by
 * checked_to_chars and appending the result to the caller's string. Every float form handles NaN
 * and the infinities first. The plain form lays out the shortest scientific digits positionally;
 * the fixed and scientific forms clip the precision to the digits that can be non-zero and pad the
 * rest with zeros.
 */
#include "util/number_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// Digits a scientific form can need before only zeros follow: a 64-bit float
// has at most 767 significant decimal digits.
constexpr std::size_t kMaxExactSignificantDigits = 800;

// Room for the longest fixed text: sign, 309 integral digits, point, fraction.
using FixedBuffer = std::array<char, 1 + 309 + 1 + kMaxExactFractionDigits + 16>;

// NaN is written without a sign; returns false for any finite value, so the caller formats it.
bool append_non_finite(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

// to_chars fails only when the text does not fit, which is treated as an internal fault; the view
// returned points into the caller's buffer.
template <typename... Args>
std::string_view checked_to_chars(char* first, char* last, Args... args) {
  const std::to_chars_result result = std::to_chars(first, last, args...);
  if (result.ec != std::errc()) internal_fault("number text does not fit its buffer");
  return std::string_view(first, static_cast<std::size_t>(result.ptr - first));
}

// Shortest round-trip digits of a finite, non-zero |value| and the decimal
// exponent of the first digit: value = 0.d1d2d3... * 10^(exponent + 1).
struct ShortestDigits {
  // A shortest round-trip double needs at most 17 significant digits.
  std::array<char, 24> digits;
  std::size_t count = 0;
  int exponent = 0;
};

// Scientific to_chars without a precision gives the shortest round-trip digits: 1234.5 gives
// "1.2345e+03", read as digits 12345 and exponent 3.
ShortestDigits shortest_digits(double magnitude) {
  std::array<char, 40> buffer;
  const std::string_view text = checked_to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                                 std::chars_format::scientific);
  ShortestDigits result;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') result.digits[result.count++] = text[i];
  }
  int exponent = 0;
  // The exponent always carries a sign, and from_chars rejects a leading '+', so the '+' is
  // skipped.
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  result.exponent = exponent;
  return result;
}

template <typename Unsigned>
std::string_view unsigned_digits(std::array<char, 24>& buffer, Unsigned value) {
  return checked_to_chars(buffer.data(), buffer.data() + buffer.size(), value);
}

// The exponent counts every digit, trailing zeros included, before they are trimmed: 12300 gives
// "1.23e4", and 0 gives "0e0".
void append_digits_scientific(std::string& out, std::string_view digits) {
  std::size_t significant = digits.size();
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  out += digits[0];
  if (significant > 1) {
    out += '.';
    out.append(digits.substr(1, significant - 1));
  }
  out += 'e';
  append_decimal(out, static_cast<std::uint64_t>(digits.size() - 1));
}

}  // namespace

void append_float(std::string& out, double value) {
  if (append_non_finite(out, value)) return;
  // Taken before fabs, so -0.0 prints "-0".
  if (std::signbit(value)) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    out += '0';
    return;
  }
  const ShortestDigits shortest = shortest_digits(magnitude);
  const std::string_view digits(shortest.digits.data(), shortest.count);
  const long long exponent = shortest.exponent;
  const long long count = static_cast<long long>(digits.size());
  // 0.00125: digits 125 and exponent -3, so "0." then two zeros then 125.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  } else if (exponent >= count - 1) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    const auto integral = static_cast<std::size_t>(exponent + 1);
    out.append(digits.substr(0, integral));
    out += '.';
    out.append(digits.substr(integral));
  }
}

std::string float_to_text(double value) {
  std::string text;
  append_float(text, value);
  return text;
}

void append_decimal(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer;
  out.append(unsigned_digits(buffer, value));
}

void append_decimal(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer;
  out.append(checked_to_chars(buffer.data(), buffer.data() + buffer.size(), value));
}

void append_fixed(std::string& out, double value, std::size_t precision) {
  if (append_non_finite(out, value)) return;
  // Fraction digits past kMaxExactFractionDigits are always zero, so they are appended as zeros,
  // which keeps the to_chars text within FixedBuffer.
  const std::size_t exact = std::min(precision, kMaxExactFractionDigits);
  FixedBuffer buffer;
  out.append(checked_to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                              static_cast<int>(exact)));
  out.append(precision - exact, '0');
}

void append_scientific(std::string& out, double value, std::size_t precision) {
  if (append_non_finite(out, value)) return;
  // Likewise for significant digits; the padding zeros go before the 'e'.
  const std::size_t exact = std::min(precision, kMaxExactSignificantDigits);
  FixedBuffer buffer;
  const std::string_view text = checked_to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                 std::chars_format::scientific, static_cast<int>(exact));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) internal_fault("scientific text without exponent");
  out.append(text.substr(0, e));
  out.append(precision - exact, '0');
  out += 'e';
  // to_chars writes exponents such as "e+05" or "e-07"; the '+' and the leading zeros are dropped,
  // keeping one digit, so "e+00" gives "e0".
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '-') {
    out += '-';
    exponent.remove_prefix(1);
  } else if (!exponent.empty() && exponent.front() == '+') {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

void append_integer_scientific(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer;
  append_digits_scientific(out, unsigned_digits(buffer, value));
}

void append_integer_scientific(std::string& out, std::int64_t value) {
  // The magnitude of the most negative value does not fit a signed integer.
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (value < 0) out += '-';
  append_integer_scientific(out, magnitude);
}

// The lengths of "NaN", "-inf" and "inf".
std::size_t rounded_integral_length(double value) {
  if (std::isnan(value)) return 3;
  if (std::isinf(value)) return value < 0 ? 4 : 3;
  // Precision 0 rounds ties to even: -0.25 gives "-0", length 2.
  FixedBuffer buffer;
  return checked_to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 0)
      .size();
}

}  // namespace qvm
