/*
 * Checks how numbers become text. float_to_text writes the shortest digits that read back to the
 * same double, never with an exponent, and append_decimal writes whole 64-bit integers.
 * append_fixed and append_scientific round the exact binary value with ties to even.
 * append_integer_scientific keeps every digit of an integer but drops trailing zeros.
 * rounded_integral_length gives the length of the integer part that rounding to no digits would
 * write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Builds the long runs of zeros in expected texts, such as the 292 that follow the digits of the
// largest double.
std::string zeros(std::size_t count) { return std::string(count, '0'); }

// Zero keeps its sign but NaN loses it, and places past the shortest digits are filled with zeros,
// so 1e23 shows as 1 and 23 zeros.
TEST(PlainNumberFormat, Table) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {100.0, "100"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1" + zeros(21)},
      {1e-7, "0.0000001"},
      {1e23, "1" + zeros(23)},  // shortest digits, not the exact integer 99999999999999991611392
      {123456789012345678.0, "123456789012345680"},
      {std::numeric_limits<double>::max(), "17976931348623157" + zeros(292)},
      {5e-324, "0." + zeros(323) + "5"},
      {-1234.5678, "-1234.5678"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_to_text(c.value), c.text) << c.text;
}

TEST(PlainNumberFormat, ReadsBackExactlyWithoutExponent) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double value;
    const std::uint64_t bits = random();
    // Any 64-bit pattern becomes a double through memcpy, so subnormals and extreme exponents are
    // met too; infinities and NaNs are skipped.
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = float_to_text(value);
    ASSERT_EQ(text.find_first_of("eE+"), std::string::npos) << text;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    if (value == std::trunc(value)) {
      ASSERT_EQ(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(PlainNumberFormat, Integers) {
  std::string out;
  append_decimal(out, std::uint64_t{18446744073709551615u});
  out += ' ';
  append_decimal(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  append_decimal(out, std::int64_t{0});
  EXPECT_EQ(out, "18446744073709551615 -9223372036854775808 0");
}

// 0.125 and 0.375 are exact halfway cases at two digits and go to the even neighbour, while 0.1 at
// 20 digits shows its binary expansion.
TEST(RoundedNumberFormat, FixedRoundsTheExactValueTiesToEven) {
  const struct {
    double value;
    std::size_t precision;
    std::string text;
  } cases[] = {
      {2.25, 3, "2.250"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"},
      {2.5, 0, "2"},      {3.5, 0, "4"},      {-0.25, 0, "-0"},
      {-0.0, 2, "-0.00"}, {9.96, 1, "10.0"},  {0.1, 20, "0.10000000000000000555"},
      {kNaN, 3, "NaN"},   {-kInf, 3, "-inf"}, {1e21, 1, "1" + zeros(21) + ".0"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_fixed(out, c.value, c.precision);
    EXPECT_EQ(out, c.text) << c.value << " " << c.precision;
  }
  // Digits past the exact expansion are zeros.
  std::string out;
  // Asks for ten digits past kMaxExactFractionDigits, so the text is "0.5" and that count plus
  // nine zeros.
  append_fixed(out, 0.5, kMaxExactFractionDigits + 10);
  EXPECT_EQ(out, "0.5" + zeros(kMaxExactFractionDigits + 9));
}

// Carries move the exponent: 999999.0 at one digit rounds to 10.0 and is written 1.0e6, and 9.5 at
// no digits ties to the even 10, giving 1e1.
TEST(RoundedNumberFormat, Scientific) {
  const struct {
    double value;
    std::size_t precision;
    std::string text;
  } cases[] = {
      {123456.0, 1, "1.2e5"}, {-1234567.0, 3, "-1.235e6"},
      {1e-7, 0, "1e-7"},      {999999.0, 1, "1.0e6"},
      {9.5, 0, "1e1"},        {8.5, 0, "8e0"},
      {0.0, 1, "0.0e0"},      {1e300, 2, "1.00e300"},
      {kNaN, 2, "NaN"},       {kInf, 0, "inf"},
      {-kInf, 5, "-inf"},     {1.25, 1, "1.2e0"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_scientific(out, c.value, c.precision);
    EXPECT_EQ(out, c.text) << c.value << " " << c.precision;
  }
}

// Trailing zeros go, so 100 gives 1e2, and no digit is rounded away, even for the smallest int64.
TEST(RoundedNumberFormat, IntegerScientific) {
  const struct {
    std::int64_t value;
    std::string text;
  } cases[] = {
      {123456, "1.23456e5"},
      {100, "1e2"},
      {-1200, "-1.2e3"},
      {-1234567, "-1.234567e6"},
      {7, "7e0"},
      {std::numeric_limits<std::int64_t>::min(), "-9.223372036854775808e18"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_integer_scientific(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  append_integer_scientific(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "1.8446744073709551615e19");
}

// Counts the sign and any carry: -1.5 rounds to -2, two bytes, and 1e308 has 309 integer digits.
TEST(RoundedNumberFormat, RoundedIntegralLength) {
  EXPECT_EQ(rounded_integral_length(2.25), 1u);
  EXPECT_EQ(rounded_integral_length(-1.5), 2u);   // "-2"
  EXPECT_EQ(rounded_integral_length(-0.25), 2u);  // "-0"
  EXPECT_EQ(rounded_integral_length(9.96), 2u);   // "10"
  EXPECT_EQ(rounded_integral_length(9.5), 2u);    // "10", ties to even
  EXPECT_EQ(rounded_integral_length(8.5), 1u);    // "8"
  EXPECT_EQ(rounded_integral_length(kNaN), 3u);
  EXPECT_EQ(rounded_integral_length(kInf), 3u);
  EXPECT_EQ(rounded_integral_length(-kInf), 4u);
  EXPECT_EQ(rounded_integral_length(1e308), 309u);
}

}  // namespace
}  // namespace qvm
