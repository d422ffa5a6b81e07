// The flat name index against a plain map, under the conditions that break
// open addressing: equal tags for different names (and tags equal in the
// bits the table keeps), clusters that wrap past the end of the table,
// deletions inside clusters, growth and filling again.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/environment_names.hpp"
#include "error/internal_fault.hpp"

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
    {"kept bits alike", [](std::size_t k) { return static_cast<std::uint32_t>((k * 2654435761u) & 0xFFFF0000u) | 7; }},
};

TEST(NameIndex, MatchesAMapThroughInsertsErasesAndFilters) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < 600; ++k) names.push_back(name_of_index(k));
    // Id k holds names[k]; ids are entered and dropped at random.
    const auto name_of = [&](VarId id) { return std::string_view(names[id]); };
    const auto tag_of_id = [&](VarId id) { return c.tag(id); };
    NameIndex index;
    std::map<std::string, VarId> expected;
    // The names entered, as the index takes them again when it grows.
    const auto held = [&](auto&& put) {
      for (const auto& [name, id] : expected) put(c.tag(id), id);
    };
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
        index.reserve_more(1, held);
        const auto holder = index.try_insert(c.tag(k), names[k], k, name_of);
        EXPECT_EQ(holder.has_value(), expected.contains(names[k]));
        expected.emplace(names[k], k);
      } else {
        index.erase(c.tag(k), k, tag_of_id);
        expected.erase(names[k]);
      }
      if (round % 500 == 0) check();
    }
    check();
    std::erase_if(expected, [](const auto& entry) { return entry.second % 2 != 0; });
    index.refill(held);
    check();
    NameIndex copy = index;
    EXPECT_TRUE(copy == index);
    copy.erase(c.tag(expected.begin()->second), expected.begin()->second, tag_of_id);
    EXPECT_FALSE(copy == index);
    // Entering without the room reserved is a fault, not an overrun.
    NameIndex none;
    EXPECT_THROW(none.insert_new(c.tag(0), 0), InternalFault);
  }
}

// Entering by probes worked out ahead (as bulk entry does: a batch's
// probes taken once its room is reserved, several slots read at a time)
// against entering one name at a time: the same holders, the same entries,
// in tables of every size (clusters ending at, and wrapping past, the end).
TEST(NameIndex, ProbedBatchesMatchOneByOneInserts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < 300; ++k) names.push_back(name_of_index(k));
    const auto name_of = [&](VarId id) { return std::string_view(names[id]); };
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(round);
      NameIndex plain;
      NameIndex probed;
      std::vector<VarId> entered;
      const auto held = [&](auto&& put) {
        for (VarId id : entered) put(c.tag(id), id);
      };
      for (int batch = 0; batch < 4; ++batch) {
        // Ids may repeat: a name already held (in the table or the batch).
        std::vector<VarId> ids;
        for (std::size_t n = 1 + rng() % 60; ids.size() < n;) ids.push_back(static_cast<VarId>(rng() % names.size()));
        plain.reserve_more(ids.size(), held);
        probed.reserve_more(ids.size(), held);
        ASSERT_TRUE(probed.has_room_for(ids.size()));
        std::vector<NameIndex::Probe> probes;
        for (VarId id : ids) probes.push_back(probed.probe_fetched(c.tag(id)));
        for (std::size_t k = 0; k < ids.size(); ++k) {
          const VarId id = ids[k];
          const auto one = plain.try_insert(c.tag(id), names[id], id, name_of);
          const auto by_probe =
              probed.try_insert_probed(probes[k], id, [&](VarId other) { return name_of(other) == names[id]; });
          ASSERT_EQ(one, by_probe);
          if (!one) entered.push_back(id);
        }
        ASSERT_TRUE(plain == probed);
      }
      for (std::size_t k = 0; k < names.size(); ++k) {
        ASSERT_EQ(probed.find(c.tag(k), names[k], name_of), plain.find(c.tag(k), names[k], name_of));
      }
    }
  }
}

}  // namespace
}  // namespace qvm
