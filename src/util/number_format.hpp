// Number texts shared by every printer.
//
// The plain number format is the text of a 64-bit float wherever an object is
// printed: the shortest run of significant digits that reads back to the same
// float, laid out positionally (never an exponent), integral values without a
// fractional part, "inf", "-inf" and "NaN".
//
// The fixed and scientific forms with a given number of digits are the cells
// of the solution table: correctly rounded from the exact value of the float,
// ties to even.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvm {

// The exact decimal expansion of a 64-bit float has at most this many digits
// after the point (the smallest subnormal, 2^-1074); further digits are zeros.
inline constexpr std::size_t kMaxExactFractionDigits = 1074;

// Plain number format, appended to `out`.
void append_float(std::string& out, double value);
// Plain number format as a new text.
std::string float_to_text(double value);

// Plain decimal integers, no separators or padding.
void append_decimal(std::string& out, std::uint64_t value);
void append_decimal(std::string& out, std::int64_t value);

// Fixed notation with exactly `precision` digits after the point ("2.250"); a
// precision of 0 writes no point. Non-finite values give "NaN", "inf", "-inf".
// The caller bounds `precision`: every digit is written.
void append_fixed(std::string& out, double value, std::size_t precision);

// Scientific notation with one digit before the point and `precision` digits
// after it, then "e" and the exponent without "+" or leading zeros ("1.2e5",
// "-1.235e6", "1e-7" for precision 0). Non-finite values as in append_fixed.
void append_scientific(std::string& out, double value, std::size_t precision);

// An integer in its shortest scientific form: the digits with one before the
// point and no trailing zeros after it, "e", the exponent ("1.23456e5", "1e2").
void append_integer_scientific(std::string& out, std::int64_t value);
void append_integer_scientific(std::string& out, std::uint64_t value);

// The text of `value` rounded to a whole number (ties to even): "2" for 2.25,
// "-2" for -1.5, "-0" for -0.25. Only its length is needed by the table, so
// this returns the number of characters.
std::size_t rounded_integral_length(double value);

}  // namespace qvm
