#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

TEST(TextScanNumbers, Table) {
  const NumberCase cases[] = {
      {"1", 1.0},           {"-0", -0.0},          {"+1", 1.0},          {"+-1", std::nullopt},
      {".5", 0.5},          {"5.", 5.0},           {"-.5", -0.5},        {"007", 7.0},
      {"0.1", 0.1},         {"-5.5", -5.5},        {"100.25", 100.25},   {"2.73859767874", 2.73859767874},
      {"1e5", 1e5},         {"1E-05", 1e-5},       {"2.5E3", 2500.0},    {"inf", kInf},
      {"-INF", -kInf},      {"Infinity", kInf},    {"1e400", kInf},      {"-1e-400", -0.0},
      {"1.2.3", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},  {".", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt},  {"1,5", std::nullopt}, {"0x10", std::nullopt},
      // Fifteen digits are read directly, longer runs by the general reader.
      {"123456789012345", 123456789012345.0},      {"1234567890123456789", 1234567890123456789.0},
      {"0.000000000000001", 1e-15},                {"9007199254740993", 9007199254740992.0},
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
