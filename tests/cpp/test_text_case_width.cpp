// Full lower-case mapping and terminal display width.
#include <gtest/gtest.h>

#include "util/text_case_width.hpp"

namespace qvm {
namespace {

TEST(TextCaseWidth, LowerCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Binary-Spin", "binary-spin"},
      {"ÄÖÜ", "äöü"},
      {"İ", "i̇"},  // grows: i followed by a combining dot above
      {"ΣΑΣ", "σας"},
      {std::string("A\xFFZ"), std::string("a\xFFz")},  // a stray byte stays
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(unicode::to_lower_full(in), want) << in;
}

TEST(TextCaseWidth, DisplayWidth) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},  {"abc", 3},  {"⚙️", 2},  // emoji presentation sequence
      {"⚙", 1}, {"🔎", 2},    {"🛢️", 2}, {"└ ✔", 3},
      {"❌", 2}, {"漢字", 4}, {"e\u0301", 1}, {std::string("\xFF"), 1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(unicode::display_width(text), want) << text;
}

}  // namespace
}  // namespace qvm
