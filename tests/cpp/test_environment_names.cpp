// The flat name index against a plain map, under the conditions that break
// open addressing: equal tags for different names, clusters that wrap past
// the end of the table, deletions inside clusters, growth and filtering.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/environment_names.hpp"

namespace qvm {
namespace {

struct Case {
  const char* label;
  // The tag given to the k-th name.
  std::uint32_t (*tag)(std::size_t k);
};

std::string name_of_index(std::size_t k) {
  std::string name = "v";
  name += std::to_string(k);
  return name;
}

const Case kCases[] = {
    {"hashed", [](std::size_t k) { return NameIndex::tag_of(name_of_index(k)); }},
    {"three tags only", [](std::size_t k) { return static_cast<std::uint32_t>(1 + k % 3); }},
    {"wrapping cluster", [](std::size_t k) { return static_cast<std::uint32_t>(0xFFFFFFFFu - k % 40); }},
};

TEST(NameIndex, MatchesAMapThroughInsertsErasesAndFilters) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < 600; ++k) names.push_back(name_of_index(k));
    // Id k holds names[k]; ids are entered and dropped at random.
    const auto name_of = [&](VarId id) { return std::string_view(names[id]); };
    NameIndex index;
    std::map<std::string, VarId> expected;
    std::mt19937 rng(7);
    const auto check = [&] {
      ASSERT_EQ(index.size(), expected.size());
      for (std::size_t k = 0; k < names.size(); ++k) {
        const auto found = index.find(c.tag(k), names[k], name_of);
        const auto it = expected.find(names[k]);
        ASSERT_EQ(found.has_value(), it != expected.end()) << names[k];
        if (found) {
          ASSERT_EQ(*found, it->second);
        }
      }
    };
    for (int round = 0; round < 4000; ++round) {
      const auto k = static_cast<VarId>(rng() % names.size());
      if (rng() % 3 != 0) {
        const auto held = index.try_insert(c.tag(k), names[k], k, name_of);
        EXPECT_EQ(held.has_value(), expected.contains(names[k]));
        expected.emplace(names[k], k);
      } else {
        index.erase(c.tag(k), k);
        expected.erase(names[k]);
      }
      if (round % 500 == 0) check();
    }
    check();
    index.retain([](VarId id) { return id % 2 == 0; });
    std::erase_if(expected, [](const auto& entry) { return entry.second % 2 != 0; });
    check();
    NameIndex copy = index;
    EXPECT_TRUE(copy == index);
    copy.erase(c.tag(expected.begin()->second), expected.begin()->second);
    EXPECT_FALSE(copy == index);
  }
}

}  // namespace
}  // namespace qvm
