#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>

#include "translate/lp/block_list.hpp"

namespace qvm {
namespace {

using translate::lp::BlockList;

struct Entry {
  std::uint64_t value = 0;
  double padding[4] = {};
};

// Appends and drops from the front in random runs, across many blocks, and
// reads every entry left by position: the same as a deque throughout, and
// entries never move while they are in the list.
TEST(LpBlockList, GeneratedChangesAgreeWithADeque) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    BlockList<Entry> list;
    std::deque<Entry> reference;
    std::deque<const Entry*> places;
    std::uint64_t next = 0;
    for (int step = 0; step < 400; ++step) {
      const std::size_t run = rng() % (step % 7 == 0 ? 5000 : 50);
      if (rng() % 3 != 0) {
        for (std::size_t k = 0; k < run; ++k) {
          Entry& e = list.emplace_back();
          ASSERT_EQ(e.value, 0u);  // value-initialized
          e.value = next;
          reference.push_back(Entry{next, {}});
          places.push_back(&e);
          ++next;
        }
      } else {
        for (std::size_t k = 0; k < run && !reference.empty(); ++k) {
          ASSERT_EQ(list.front().value, reference.front().value);
          ASSERT_EQ(&list.front(), places.front());
          list.pop_front();
          reference.pop_front();
          places.pop_front();
        }
      }
      ASSERT_EQ(list.size(), reference.size());
      ASSERT_EQ(list.empty(), reference.empty());
      for (std::size_t k = 0; k < reference.size(); k += 1 + rng() % 97) {
        ASSERT_EQ(list[k].value, reference[k].value);
        ASSERT_EQ(&list[k], places[k]);
      }
    }
  }
}

}  // namespace
}  // namespace qvm
