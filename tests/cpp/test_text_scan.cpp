#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "translate/decimal_number.hpp"
#include "translate/text_scan.hpp"

namespace qvm {
namespace {

using translate::LineCursor;
using translate::parse_number;
using translate::trim_start;

constexpr double kInf = std::numeric_limits<double>::infinity();

// What parse_number gives for a text, sign of zero included (NaN as NaN).
struct NumberCase {
  const char* text;
  std::optional<double> value;
};

// A decimal point with `zeros` zeros after it, then "1".
std::string tiny_decimal(std::size_t zeros) { return "0." + std::string(zeros, '0') + "1"; }

TEST(TextScanNumbers, Table) {
  // Long decimals beyond the range of doubles: their value, not the sign of
  // their exponent, tells infinity from zero.
  const std::string tiny = tiny_decimal(400);
  const std::string negative_tiny = "-" + tiny;
  const std::string huge_with_negative_exponent = "1" + std::string(400, '0') + "e-5";
  const std::string tiny_with_positive_exponent = tiny + "e5";
  const std::string long_zero = "0." + std::string(400, '0');
  const std::string long_zero_with_exponent = "-" + std::string(400, '0') + "e400";
  const NumberCase cases[] = {
      {"1", 1.0},           {"-0", -0.0},          {"+1", 1.0},          {"+-1", std::nullopt},
      {".5", 0.5},          {"5.", 5.0},           {"-.5", -0.5},        {"007", 7.0},
      {"0.1", 0.1},         {"-5.5", -5.5},        {"100.25", 100.25},   {"2.73859767874", 2.73859767874},
      {"1e5", 1e5},         {"1E-05", 1e-5},       {"2.5E3", 2500.0},    {"inf", kInf},
      {"-INF", -kInf},      {"Infinity", kInf},    {"1e400", kInf},      {"-1e-400", -0.0},
      {"1.2.3", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},  {".", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt},  {"1,5", std::nullopt}, {"0x10", std::nullopt},
      // Up to 19 digits of at most 2^53 are read directly, others by the general reader.
      {"123456789012345", 123456789012345.0},      {"1234567890123456789", 1234567890123456789.0},
      {"0.000000000000001", 1e-15},                {"9007199254740993", 9007199254740992.0},
      {tiny.c_str(), 0.0},  {negative_tiny.c_str(), -0.0},         {huge_with_negative_exponent.c_str(), kInf},
      {tiny_with_positive_exponent.c_str(), 0.0},  {long_zero.c_str(), 0.0},
      {long_zero_with_exponent.c_str(), -0.0},     {"1.7976931348623159e308", kInf},
      {"2e-324", 0.0},      {"-3e-324", -4.9406564584124654e-324},
      // Words are inf, infinity and nan alone.
      {"nan(1)", std::nullopt}, {"nan(abc)", std::nullopt}, {"-nan(0x1)", std::nullopt},
      {"NAN()", std::nullopt},  {"infinit", std::nullopt},  {"-infinityy", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> got = parse_number(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (!got) continue;
    EXPECT_EQ(*got, *c.value);
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.value));
  }
  const std::optional<double> nan = parse_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// Plain decimals of any length read exactly as the general reader reads
// them: the short ones take a direct path that must round the same.
TEST(TextScanNumbers, DecimalsMatchTheGeneralReader) {
  std::mt19937_64 rng(5);
  const auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += static_cast<char>('0' + rng() % 10);
    return text;
  };
  for (int round = 0; round < 200000; ++round) {
    std::string text = rng() % 3 == 0 ? "-" : "";
    text += digits(rng() % 12);
    if (rng() % 2) text += '.' + digits(rng() % 12);
    // Now and then a byte that ends the short form early or makes the text
    // no number at all.
    if (rng() % 16 == 0) text.insert(rng() % (text.size() + 1), 1, ".- x"[rng() % 4]);
    double expected = 0.0;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, expected, std::chars_format::general);
    const bool valid = r.ec == std::errc() && r.ptr == end;
    const std::optional<double> got = parse_number(text);
    ASSERT_EQ(got.has_value(), valid) << text;
    if (!valid) continue;
    ASSERT_EQ(*got, expected) << text;
    ASSERT_EQ(std::signbit(*got), std::signbit(expected)) << text;
  }
}

// The value std::from_chars gives for a decimal without '+', or, where it
// leaves the value unwritten (out of range), the correctly rounded value
// strtod gives: infinity or zero.
std::optional<double> from_chars_value(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (r.ptr != end) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    value = std::strtod(text.c_str(), nullptr);
    EXPECT_TRUE(std::isinf(value) || value == 0.0) << text;
    return value;
  }
  if (r.ec != std::errc()) return std::nullopt;
  return value;
}

// Decimals of one to about 1,600 digits, with runs of leading and trailing
// zeros, exponents of every size, values near the ends of the range and the
// exact decimals of halfway points between neighbouring doubles (and a digit
// more or less): the one reader gives the bits std::from_chars gives, and
// the correctly rounded infinity or zero where it gives none.
TEST(TextScanNumbers, LongAndShortDecimalsMatchFromChars) {
  std::mt19937_64 rng(29);
  const auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += static_cast<char>('0' + rng() % 10);
    return text;
  };
  const auto length = [&] {
    switch (rng() % 4) {
      case 0: return static_cast<std::size_t>(rng() % 4);
      case 1: return static_cast<std::size_t>(rng() % 20);
      case 2: return static_cast<std::size_t>(rng() % 60);
      default: return static_cast<std::size_t>(rng() % 800);
    }
  };
  std::vector<std::string> texts;
  for (int round = 0; round < 30000; ++round) {
    std::string text = std::string(rng() % 4 == 0 ? rng() % 400 : 0, '0') + digits(length());
    if (rng() % 3 != 0) text += '.' + std::string(rng() % 4 == 0 ? rng() % 400 : 0, '0') + digits(length());
    if (rng() % 4 == 0) text += std::string(rng() % 400, '0');
    if (rng() % 2 == 0) {
      text += "eE"[rng() % 2];
      if (rng() % 2 == 0) text += "+-"[rng() % 2];
      const std::uint64_t kind = rng() % 4;
      text += std::to_string(kind == 0   ? rng() % 23
                             : kind == 1 ? rng() % 400
                             : kind == 2 ? 280 + rng() % 60
                                         : rng() % 100000000000ULL);
    }
    if (rng() % 3 == 0) text.insert(0, 1, '-');
    texts.push_back(text);
  }
  if constexpr (std::numeric_limits<long double>::digits >= 64) {
    // A halfway point of two doubles is exact in the wider format, and
    // printed with enough digits it is its exact decimal.
    for (int round = 0; round < 2000; ++round) {
      const int power = static_cast<int>(rng() % 2100) - 1074;
      const double low = std::ldexp(static_cast<double>(rng() >> 11), power - 53);
      const double high = std::nextafter(low, kInf);
      if (!std::isfinite(high)) continue;
      const long double middle = (static_cast<long double>(low) + static_cast<long double>(high)) / 2;
      char buffer[1400];
      std::snprintf(buffer, sizeof buffer, "%.1200Le", middle);
      std::string exact = buffer;
      const std::size_t e = exact.find('e');
      std::string mantissa = exact.substr(0, e);
      while (mantissa.back() == '0') mantissa.pop_back();
      const std::string exponent = exact.substr(e);
      texts.push_back(mantissa + exponent);
      texts.push_back(mantissa + "000001" + exponent);
      if (mantissa.size() > 2) texts.push_back(mantissa.substr(0, mantissa.size() - 1) + exponent);
    }
  }
  for (const std::string& text : texts) {
    const std::optional<double> expected = from_chars_value(text);
    const std::optional<double> got = parse_number(text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (!got) continue;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*expected)) << text;
    // The same with a '+' in front.
    const std::optional<double> plus = parse_number("+" + text);
    if (text.front() != '-') {
      ASSERT_TRUE(plus) << text;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*plus), std::bit_cast<std::uint64_t>(*expected)) << text;
    } else {
      ASSERT_FALSE(plus) << text;
    }
  }
}

TEST(TextScan, TrimStartAndLinePositions) {
  EXPECT_EQ(trim_start(" \t x y "), "x y ");
  EXPECT_EQ(trim_start("\u3000\u00a0 x"), "x");  // ideographic and no-break space
  EXPECT_EQ(trim_start(" \u3000 "), "");
  EXPECT_EQ(trim_start("x "), "x ");

  LineCursor lines("ab\r\ncd\n\nef");
  EXPECT_EQ(lines.position(), 0u);
  EXPECT_EQ(*lines.next(), "ab");
  EXPECT_EQ(lines.position(), 4u);
  EXPECT_EQ(*lines.next(), "cd");
  EXPECT_EQ(*lines.next(), "");
  EXPECT_EQ(lines.position(), 8u);
  EXPECT_EQ(*lines.next(), "ef");
  EXPECT_EQ(lines.position(), 10u);
  EXPECT_FALSE(lines.next());
}

// Lines of every length around the sixteen-byte steps of the scan for line
// breaks and past the bytes it scans before leaving a line to memchr, with
// '\r' before some breaks and none after the last line: the cursor gives
// what splitting at each '\n' gives, with the positions of the lines.
TEST(TextScan, LinesOfGeneratedTextsAreSplitAtEachBreak) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) {
      const std::size_t length = rng() % 4 == 0 ? rng() % 300 : rng() % 40;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(rng() % 3 == 0 ? ' ' : 'a' + rng() % 26);
      if (rng() % 5 == 0) text += '\r';
      if (k + 1 < count || rng() % 2 == 0) text += '\n';
    }
    // The expected lines: the pieces between breaks, a '\r' at the end of
    // each dropped, one line after the last break (none for an empty text).
    std::vector<std::pair<std::string, std::size_t>> expected;
    std::size_t start = 0;
    while (true) {
      const std::size_t at = text.find('\n', start);
      std::string line = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t next = at == std::string::npos ? text.size() : at + 1;
      expected.emplace_back(line, next);
      if (at == std::string::npos) break;
      start = next;
    }
    LineCursor lines(text);
    for (const auto& [line, next] : expected) {
      const std::optional<std::string_view> got = lines.next();
      ASSERT_TRUE(got) << round;
      ASSERT_EQ(*got, line) << round;
      ASSERT_EQ(lines.position(), next) << round;
    }
    ASSERT_FALSE(lines.next()) << round;
  }
}

}  // namespace
}  // namespace qvm
