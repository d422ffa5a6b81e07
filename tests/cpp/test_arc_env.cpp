// The shared environment handle: its count under copies, moves, swaps and
// assignments (self-assignment included), and from many threads at once.
// The sanitizer build checks that the last handle frees the environment
// exactly once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/var_ref.hpp"

namespace qvm {
namespace {

static_assert(sizeof(void*) != 8 || sizeof(ArcEnv) == 8);

TEST(ArcEnv, CountFollowsCopiesMovesAndAssignments) {
  ArcEnv a;
  const EnvId id = a.id();
  EXPECT_EQ(a.share_count(), 1u);
  {
    ArcEnv b(a);
    EXPECT_EQ(a.share_count(), 2u);
    ArcEnv c(std::move(b));
    EXPECT_EQ(b.share_count(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
    EXPECT_EQ(c.share_count(), 2u);
    b = c;  // assignment to a moved-from handle
    EXPECT_EQ(a.share_count(), 3u);
    const ArcEnv& alias = b;
    b = alias;  // self-assignment
    EXPECT_EQ(a.share_count(), 3u);
    ArcEnv& same_handle = b;
    b = std::move(same_handle);  // self-move keeps the handle
    EXPECT_EQ(b.id(), id);
    EXPECT_EQ(a.share_count(), 3u);
    b.swap(b);
    EXPECT_EQ(a.share_count(), 3u);

    ArcEnv other;
    const EnvId other_id = other.id();
    swap(b, other);
    EXPECT_EQ(b.id(), other_id);
    EXPECT_EQ(other.id(), id);
    EXPECT_EQ(a.share_count(), 3u);
    EXPECT_EQ(b.share_count(), 1u);
    b = a;  // the other environment's last handle lets it go
    EXPECT_EQ(a.share_count(), 4u);
    other = ArcEnv();
    EXPECT_EQ(a.share_count(), 3u);
    c = std::move(other);
    EXPECT_EQ(a.share_count(), 2u);
    EXPECT_EQ(c.share_count(), 1u);
  }
  EXPECT_EQ(a.share_count(), 1u);

  // Variable references hold the handle too.
  VarRef x = a.add_variable("x", Vtype::Binary, {});
  std::vector<VarRef> all = a.variables();
  EXPECT_EQ(a.share_count(), 3u);
  all.clear();
  EXPECT_EQ(x.env().share_count(), 2u);
}

// Copies made, moved and dropped on many threads at once, while one thread
// writes; then the last handle is dropped on a thread of its own.
TEST(ArcEnv, CountStaysExactAcrossThreads) {
  ArcEnv shared;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared, t] {
      std::vector<ArcEnv> kept;
      for (int r = 0; r < kRounds; ++r) {
        ArcEnv copy(shared);
        if (r % 3 == 0) kept.push_back(std::move(copy));
        if (r % 7 == 0 && !kept.empty()) kept.pop_back();
        if (t == 0 && r % 100 == 0) shared.add_variable(std::to_string(r).insert(0, 1, 'v'), Vtype::Real, {});
        if (r % 1000 == 999) kept.clear();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(shared.share_count(), 1u);
  EXPECT_EQ(shared.num_variables(), static_cast<std::size_t>(kRounds / 100));

  // The last release on other threads: each thread drops one of the copies.
  for (int round = 0; round < 200; ++round) {
    std::vector<ArcEnv> copies(4, ArcEnv());
    for (ArcEnv& c : copies) c = copies[0];
    EXPECT_EQ(copies[0].share_count(), 4u);
    std::vector<std::thread> droppers;
    for (ArcEnv& c : copies) droppers.emplace_back([held = std::move(c)]() mutable { ArcEnv gone(std::move(held)); });
    for (std::thread& th : droppers) th.join();
  }
}

}  // namespace
}  // namespace qvm
