#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "translate/lp/numbered_names.hpp"
#include "translate/lp/symbols.hpp"

namespace qvm {
namespace {

using translate::lp::LpSymbols;
using translate::lp::NumberedNames;

// The pieces one after another (appended: GCC 12 warns wrongly about
// concatenating a literal with temporaries).
std::string joined(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

// (Names in literals live as long as the arrays.)
TEST(LpNumberedNames, OnlyPlainNumbersTakeAnEntry) {
  NumberedNames numbered(1 << 20);
  const struct {
    const char* name;
    bool entry;
  } cases[] = {
      {"x1", true},        {"x01", false},       {"x0", true},         {"x00", false},  {"x", false},
      {"0", true},         {"17", true},         {"017", false},       {"x_99999", true},
      {"x1000000000", false},  // ten digits
      {"x1y", false},      {"\xc3\xa9" "1", true},  // a prefix of any bytes
      // After a name of the same prefix, and after one of another.
      {"x_0", true},       {"x_01", false},      {"x_", false},        {"x_1a", false}, {"x_12345", true},
      {"x_1234567890", false}, {"p3_12", true},  {"p3_7", true},       {"p31", true},   {"p3_", false},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered.entry(c.name) != nullptr, c.entry) << c.name;
  // One entry per name, unset until the caller sets it.
  std::uint32_t* x1 = numbered.entry("x1");
  ASSERT_NE(x1, nullptr);
  EXPECT_EQ(*x1, NumberedNames::kNone);
  *x1 = 5;
  EXPECT_EQ(*numbered.entry("x1"), 5u);
  EXPECT_NE(numbered.entry("y1"), x1);
  EXPECT_EQ(*numbered.entry("y1"), NumberedNames::kNone);
}

// Generated names of several prefixes (of every length, one of a longer
// character), numbers of one to ten digits, leading zeros, other bytes
// after the digits: a name takes an entry exactly when its trailing digits
// are the plain form of a number of at most nine digits, and one entry per
// prefix and number, whichever way its digits were read.
TEST(LpNumberedNames, EntriesFollowPrefixAndNumber) {
  const std::vector<std::string> prefixes = {"", "v", "x_", "ab", "\xc3\xa9", "long_prefix_", "p3_"};
  std::mt19937 rng(11);
  NumberedNames numbered(std::size_t{1} << 27);
  std::map<std::pair<std::string, std::size_t>, std::uint32_t*> seen;
  std::set<std::uint32_t*> entries;
  for (int round = 0; round < 40000; ++round) {
    const std::string& prefix = prefixes[rng() % prefixes.size()];
    // Nine or ten digits under one prefix only, which keeps the arrays small.
    const std::size_t most = prefix == "v" ? 10 : 7;
    const std::size_t count = 1 + rng() % most;
    std::string digits;
    for (std::size_t k = 0; k < count; ++k) digits += static_cast<char>('0' + rng() % 10);
    if (rng() % 4 == 0 && count > 1) digits[0] = '1';  // no leading zero
    std::string name = prefix + digits;
    if (rng() % 20 == 0) name += rng() % 2 ? "a" : "_";
    // The reference: the trailing digits of the name.
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    const std::size_t trailing = name.size() - start;
    const bool plain = trailing >= 1 && trailing <= 9 && (trailing == 1 || name[start] != '0');
    std::uint32_t* entry = numbered.entry(name);
    ASSERT_EQ(entry != nullptr, plain) << name;
    if (!plain) continue;
    const auto key = std::make_pair(name.substr(0, start), std::stoul(name.substr(start)));
    const auto [it, added] = seen.emplace(key, entry);
    ASSERT_EQ(it->second, entry) << name;
    if (added) {
      ASSERT_TRUE(entries.insert(entry).second) << name;
    }
  }
}

// Batches of names read through each_entry() find the same entries, in the
// same order, as the names read one by one through entry(): runs of one
// prefix and switches between prefixes, names that are not numbered
// (leading zeros, other bytes after the digits, ten digits, short names),
// numbers on pages not yet there, and arrays that run out of room.
TEST(LpNumberedNames, BatchesFindTheEntriesOfSingleNames) {
  const std::vector<std::string> prefixes = {"v", "x_", "", "long_prefix_", "\xc3\xa9"};
  std::mt19937 rng(23);
  for (int round = 0; round < 60; ++round) {
    const std::size_t budget = round % 4 == 3 ? 3 * 4096 + 64 : std::size_t{1} << 24;
    NumberedNames single(budget);
    NumberedNames batched(budget);
    std::vector<std::string> text_names;
    std::size_t prefix = 0;
    for (int k = 0; k < 3000; ++k) {
      if (rng() % 50 == 0) prefix = rng() % prefixes.size();
      const std::size_t most = round % 3 == 0 ? 10 : 6;
      std::string digits = std::to_string(rng() % 1000000000);
      digits = digits.substr(0, 1 + rng() % std::min(most, digits.size()));
      if (rng() % 10 == 0) digits = std::to_string(1000000000 + rng() % 1000);  // ten digits
      const bool leading_zero = rng() % 30 == 0;
      const bool letter_after = rng() % 30 == 0;
      text_names.push_back(joined({prefixes[prefix], leading_zero ? "0" : "", digits, letter_after ? "a" : ""}));
    }
    const std::vector<std::string_view> names(text_names.begin(), text_names.end());
    // What each name finds: the order its entry was first met in (0 for a
    // name left to the table).
    std::vector<std::uint32_t> expected;
    std::uint32_t met = 0;
    for (std::string_view name : names) {
      std::uint32_t* entry = single.entry(name);
      if (entry != nullptr && *entry == NumberedNames::kNone) *entry = ++met;
      expected.push_back(entry == nullptr ? 0 : *entry);
    }
    std::vector<std::uint32_t> found;
    met = 0;
    for (std::size_t b = 0; b < names.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 700, names.size() - b);
      std::size_t next = b;
      batched.each_entry(
          std::span(names).subspan(b, n),
          [&](std::size_t k, std::uint32_t& entry) {
            ASSERT_EQ(b + k, next++);
            if (entry == NumberedNames::kNone) entry = ++met;
            found.push_back(entry);
          },
          [&](std::size_t k) {
            ASSERT_EQ(b + k, next++);
            found.push_back(0);
          });
      ASSERT_EQ(next, b + n);
      b += n;
    }
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

// A name refused for want of room is refused for good, so that it is never
// entered in two places.
TEST(LpNumberedNames, RefusalsLast) {
  // The names must outlive the arrays, which keep views of their prefixes.
  std::vector<std::string> prefixed;
  for (int k = 0; k < 16; ++k) prefixed.push_back(joined({"p", std::to_string(k), "_1"}));
  NumberedNames few_prefixes(1 << 24);
  for (const std::string& name : prefixed) ASSERT_NE(few_prefixes.entry(name), nullptr);
  EXPECT_EQ(few_prefixes.entry("q_1"), nullptr);
  EXPECT_EQ(few_prefixes.entry("q_1"), nullptr);
  EXPECT_NE(few_prefixes.entry("p3_2"), nullptr);

  // Room for the page table of the first page and that page, no more.
  NumberedNames small(sizeof(void*) + 1024 * sizeof(std::uint32_t));
  ASSERT_NE(small.entry("x5"), nullptr);
  EXPECT_EQ(small.entry("x5000"), nullptr);   // another page
  EXPECT_EQ(small.entry("x900000"), nullptr);  // further still
  EXPECT_EQ(small.entry("x5000"), nullptr);
  EXPECT_NE(small.entry("x1023"), nullptr);   // the first page
  EXPECT_EQ(small.entry("y1"), nullptr);      // no room for another prefix's page
}

// Names numbered in batches, through the arrays, the table and the guesses
// alike: every name gets one number, the numbers run from 0 in order of
// entry, and each name is found again under its number in any order.
TEST(LpSymbols, EveryNameKeepsOneNumber) {
  std::vector<std::string> text_names;
  for (int k = 0; k < 5000; ++k) {
    text_names.push_back(joined({"x", std::to_string(k)}));                // numbered
    text_names.push_back(joined({"x0", std::to_string(k)}));               // leading zero: the table
    text_names.push_back(joined({"long_name_", std::to_string(k), "a"}));  // long: the table
    text_names.push_back(joined({"s", std::to_string(k % 97), "t"}));      // short, repeated
  }
  for (int k = 0; k < 20; ++k) text_names.push_back(joined({"p", std::to_string(k), "_", std::to_string(k)}));
  std::vector<std::string_view> names(text_names.begin(), text_names.end());
  LpSymbols symbols;
  symbols.allow_numbered_names(1 << 20);
  std::vector<std::uint32_t> numbers(names.size());
  for (std::size_t b = 0; b < names.size(); b += 999) {
    const std::size_t n = std::min<std::size_t>(999, names.size() - b);
    symbols.intern(std::span(names).subspan(b, n), std::span(numbers).subspan(b, n));
  }
  std::vector<std::string_view> distinct = names;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  ASSERT_EQ(symbols.size(), distinct.size());
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(symbols.name(numbers[i]), names[i]);
  std::vector<std::string_view> entered;
  for (std::uint32_t k = 0; k < symbols.size(); ++k) entered.push_back(symbols.name(k));
  std::sort(entered.begin(), entered.end());
  EXPECT_EQ(entered, distinct);

  // Again in the same order (guessed), reversed and shuffled.
  std::vector<std::string_view> orders[3] = {names, names, names};
  std::reverse(orders[1].begin(), orders[1].end());
  std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(9));
  for (const std::vector<std::string_view>& order : orders) {
    std::vector<std::uint32_t> again(order.size());
    symbols.intern(order, again);
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(symbols.name(again[i]), order[i]);
  }
  EXPECT_EQ(symbols.size(), distinct.size());
  EXPECT_EQ(symbols.intern("x17"), numbers[4 * 17]);
}

// A name's bytes are kept exactly, whatever its length (copies of short
// names are made in overlapping words): names of 0 to 40 bytes, several of
// each length, with digits at the end or not.
TEST(LpSymbols, NamesOfEveryLengthKeepTheirBytes) {
  std::mt19937 rng(31);
  std::vector<std::string> text_names;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int copy = 0; copy < 4; ++copy) {
      std::string name;
      for (std::size_t k = 0; k < length; ++k) name.push_back(static_cast<char>(copy % 2 ? '0' + rng() % 10 : 1 + rng() % 255));
      text_names.push_back(name);
    }
  }
  const std::vector<std::string_view> names(text_names.begin(), text_names.end());
  LpSymbols symbols;
  symbols.allow_numbered_names(1 << 20);
  std::vector<std::uint32_t> numbers(names.size());
  symbols.intern(names, numbers);
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(symbols.name(numbers[i]), names[i]) << i;
}

// The byte order of a table's names, walked through the arrays of numbered
// names where it can, equals sorting the names: one prefix dense or sparse,
// prefixes whose names form blocks or interleave ("x" and "x1y"), the empty
// prefix, names of the table merged in, arrays without room.
TEST(LpSymbols, ByteOrderEqualsSortedNames) {
  const std::vector<std::vector<std::string>> prefix_sets = {
      {"x"}, {"x", "y"}, {"x", "x_", "w", "xa"}, {"x", "x1y"}, {"", "v"}, {"b", "a", "ab", "a.", "A"}};
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const std::vector<std::string>& prefixes = prefix_sets[round % prefix_sets.size()];
    const bool sparse = round % 5 == 4;
    const std::size_t count = 1 + rng() % (round % 3 == 0 ? 3000 : 200);
    std::vector<std::string> text_names;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t number = sparse ? rng() % 1000000 : rng() % (count + 5);
      if (rng() % 8 == 0) {
        text_names.push_back(joined({"n", std::to_string(number), "t"}));  // the table
      } else if (rng() % 16 == 0) {
        text_names.push_back(joined({prefixes[rng() % prefixes.size()], "0", std::to_string(number)}));
      } else {
        text_names.push_back(joined({prefixes[rng() % prefixes.size()], std::to_string(number)}));
      }
      if (text_names.back().empty()) text_names.back().push_back('z');
    }
    std::vector<std::string_view> names(text_names.begin(), text_names.end());
    LpSymbols symbols;
    symbols.allow_numbered_names(round % 7 == 6 ? 5000 : 1 << 22);
    std::vector<std::uint32_t> numbers(names.size());
    symbols.intern(names, numbers);
    std::vector<std::string_view> expected;
    for (std::uint32_t k = 0; k < symbols.size(); ++k) expected.push_back(symbols.name(k));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string_view> ordered;
    for (std::uint32_t k : symbols.byte_order()) ordered.push_back(symbols.name(k));
    ASSERT_EQ(ordered, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace qvm
