// The reader plumbing for names: interning (short names held whole in the
// table, longer ones compared with the text), the byte order of names that
// gives variable ids, and the splitting of MPS lines into fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "translate/mps/fields.hpp"
#include "translate/name_table.hpp"
#include "translate/text_scan.hpp"
#include "translate/variable_builder.hpp"

namespace qvm {
namespace {

using translate::byte_order;
using translate::NameTable;

// Names that agree in their hash input as far as possible: a short name and
// a longer one whose eighth byte equals the short one's length, names equal
// but for a trailing zero byte, names equal in their first eight bytes.
std::vector<std::string> tricky_names() {
  std::vector<std::string> names = {"",
                                    "a",
                                    std::string("a\0", 2),
                                    "abc",
                                    std::string("abc\0\0\0\0\x03", 8),
                                    std::string("abc\0\0\0\0\x03z", 9),
                                    "abcdefg",
                                    "abcdefgh",
                                    "abcdefghi",
                                    "abcdefghj",
                                    "x\xC3\xA9",
                                    // Numbered names: the first one's prefix is numbered
                                    // through pages of an array; a number far beyond the
                                    // names goes to the slots, and so do other forms and
                                    // prefixes.
                                    "col9000",
                                    "col4095",
                                    "col4096",
                                    "col09000",
                                    "col0",
                                    "col00",
                                    "col",
                                    "col999999999",
                                    "col4294967295",
                                    "col12345678901",
                                    "Col7",
                                    "7",
                                    "x5"};
  for (int k = 0; k < 20000; ++k) names.push_back((k % 3 ? "col" : "a_much_longer_column_name_") + std::to_string(k));
  return names;
}

TEST(NameTable, InternsAndFindsLikeAMap) {
  const std::vector<std::string> names = tricky_names();
  NameTable table;
  std::map<std::string, std::uint32_t> expected;
  std::mt19937 rng(5);
  // In order first (the guess of the next name hits), then at random.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = round == 0 ? names[i] : names[rng() % names.size()];
      const std::uint32_t number = table.intern(name);
      const auto [it, inserted] = expected.emplace(name, number);
      ASSERT_EQ(number, it->second) << name;
      if (inserted) {
        ASSERT_EQ(number, expected.size() - 1);
      }
    }
  }
  for (const auto& [name, number] : expected) {
    ASSERT_EQ(table.find(name), number);
    ASSERT_EQ(table.name(number), name);
  }
  EXPECT_EQ(table.find("absent"), NameTable::kMissing);
  EXPECT_EQ(table.find(std::string("abc\0", 4)), NameTable::kMissing);
  const std::vector<std::string_view> taken = table.take_names();
  EXPECT_EQ(taken.size(), expected.size());
}

// A numbered name that came when its number was far beyond the names (in
// the slots) is found as before once the names have grown past it, and the
// names of the numbers around it are numbered through the pages.
TEST(NameTable, NumberedNameFromBeforeTheNamesGrew) {
  const auto q = [](std::uint32_t k) {
    std::string name = "q";
    name += std::to_string(k);
    return name;
  };
  NameTable table;
  const std::string far = q((1 << 20) + 5);
  ASSERT_EQ(table.intern(far), 0u);
  for (std::uint32_t k = 0; k < 600000; ++k) ASSERT_EQ(table.intern(q(k)), k + 1);
  EXPECT_EQ(table.find(far), 0u);
  EXPECT_EQ(table.intern(far), 0u);
  const std::string next = q((1 << 20) + 6);
  EXPECT_EQ(table.find(next), NameTable::kMissing);
  EXPECT_EQ(table.intern(next), 600001u);
  EXPECT_EQ(table.find(next), 600001u);
  EXPECT_EQ(table.find("q599999"), 600000u);
  EXPECT_EQ(table.find("q600000"), NameTable::kMissing);
}

// Positions in byte-wise order (unsigned bytes, a prefix first), ties by
// position; on few names and on enough for the radix passes.
TEST(ByteOrder, SortsNamesBytewise) {
  for (std::size_t n : {50u, 9000u}) {
    SCOPED_TRACE(n);
    std::mt19937 rng(3);
    std::vector<std::string> storage;
    for (std::size_t k = 0; k < n; ++k) {
      std::string name;
      const std::size_t length = rng() % 14;
      for (std::size_t i = 0; i < length; ++i) name += static_cast<char>("aAz0\x7f\x80\xff"[rng() % 7]);
      storage.push_back(name);
    }
    storage.push_back(storage[n / 2]);  // a repeated name keeps the order of positions
    std::vector<std::string_view> names(storage.begin(), storage.end());
    std::vector<std::uint32_t> expected(names.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    EXPECT_EQ(byte_order(names), expected);
  }
}

// The split of ASCII lines (sixteen bytes at a time where 64 bytes of text
// follow the line's start, byte by byte near the end) gives what trimming
// and splitting at Unicode white space give.
TEST(MpsFields, SplitLikeTheUnicodeHelpers) {
  const std::string lines[] = {"",
                               "   ",
                               "a",
                               "  a  bb\tccc \r",
                               "\x0b" "a\x0c" "b",
                               "x\xC2\xA0obj 1",          // no-break space
                               "\xE3\x80\x80x obj\xE3\x80\x80", // ideographic space
                               "col\xC3\xA9 obj 2",
                               "a\x01" "b c",
                               "    x0        capacity   1.000000000000e0",
                               " a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7",
                               std::string(62, ' ') + "z",
                               std::string(63, 'y'),
                               std::string(64, 'y') + " long",
                               "x" + std::string(70, ' ') + "y"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::string_view expected_trimmed = translate::trim(line);
    std::vector<std::string_view> expected;
    translate::split_fields(expected_trimmed, expected);
    // Alone in its text, and followed by another line and more text.
    for (const std::string& text : {line, line + "\n" + std::string(80, 'q')}) {
      translate::mps::LineScanner scanner(text);
      translate::mps::MpsLine split;
      if (text.empty()) {  // no line at all, as good as an empty one
        EXPECT_FALSE(scanner.next(split));
        continue;
      }
      ASSERT_TRUE(scanner.next(split));
      ASSERT_EQ(split.size(), expected.size());
      for (std::size_t k = 0; k < std::min(split.size(), split.kKept); ++k) {
        EXPECT_EQ(split[k], expected[k]);
        EXPECT_EQ(split[k].data() - text.data(), expected[k].data() - line.data());
      }
      EXPECT_EQ(split.trimmed, expected_trimmed);
      if (!expected_trimmed.empty()) {
        EXPECT_EQ(split.trimmed.data() - text.data(), expected_trimmed.data() - line.data());
        EXPECT_EQ(split.indented, expected_trimmed.data() != line.data());
      }
      if (text.size() > line.size()) {
        ASSERT_TRUE(scanner.next(split));
        EXPECT_EQ(split.trimmed, std::string(80, 'q'));
      }
      EXPECT_FALSE(scanner.next(split));
    }
  }
}

}  // namespace
}  // namespace qvm
