// The term vectors (16 bytes; 24 with one element inline) against
// std::vector on generated operation sequences, with copies, moves,
// self-assignment and swaps in between, and every change between inline
// and heap storage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "core/compact_vector.hpp"
#include "core/terms.hpp"

namespace qvm {
namespace {

static_assert(sizeof(CompactVector<OneVarTerm>) == 16);
static_assert(sizeof(CompactVector<OneVarTerm, 1>) == 24);

// Elements kept inside the vector object itself.
template <typename Terms>
bool stored_inline(const Terms& v) {
  const auto* at = reinterpret_cast<const unsigned char*>(v.data());
  const auto* self = reinterpret_cast<const unsigned char*>(&v);
  return at >= self && at < self + sizeof(v);
}

// The room says where the elements are: inline room exactly while nothing
// is allocated.
template <typename Terms>
bool consistent_room(const Terms& v) {
  constexpr std::size_t kInline = Terms::kInlineCapacity;
  if (v.capacity() < v.size() || v.capacity() < kInline) return false;
  if (v.heap_capacity() == 0) return v.capacity() == kInline && (kInline == 0 || stored_inline(v));
  return v.heap_capacity() == v.capacity() && v.capacity() > kInline && !stored_inline(v);
}

template <typename Terms>
bool same(const Terms& got, const std::vector<OneVarTerm>& want) {
  if (got.size() != want.size() || got.empty() != want.empty()) return false;
  if (!consistent_room(got)) return false;
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (got[k].idx != want[k].idx || std::memcmp(&got[k].bias, &want[k].bias, sizeof(double)) != 0) return false;
  }
  return std::span<const OneVarTerm>(got.begin(), got.end()).size() == got.span().size();
}

template <typename Terms>
class CompactVectorTyped : public ::testing::Test {};
using Kinds = ::testing::Types<CompactVector<OneVarTerm>, CompactVector<OneVarTerm, 1>>;
TYPED_TEST_SUITE(CompactVectorTyped, Kinds);

// Rounds of 60 steps stay at a few elements (every change between 0, 1
// and 2 elements, inline and heap); the long rounds grow and shrink.
TYPED_TEST(CompactVectorTyped, GeneratedOperationsAgreeWithStdVector) {
  using Terms = TypeParam;
  constexpr std::size_t kInline = Terms::kInlineCapacity;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> op(0, 14);
  std::uniform_int_distribution<VarId> id(0, 1000);
  for (int round = 0; round < 300; ++round) {
    Terms got;
    std::vector<OneVarTerm> want;
    Terms other;  // a second pair for swaps and assignments
    std::vector<OneVarTerm> other_want;
    const int steps = round < 250 ? 60 : 3000;
    for (int step = 0; step < steps; ++step) {
      const OneVarTerm t{id(rng), 0.5 * id(rng)};
      switch (op(rng)) {
        case 0:
        case 1:
        case 2:
        case 3:
          got.push_back(t);
          want.push_back(t);
          break;
        case 4:
          if (!want.empty()) {  // an element of the vector itself, while it may grow
            const std::size_t k = id(rng) % want.size();
            got.push_back(got[k]);
            want.push_back(want[k]);
          }
          break;
        case 5: {
          const std::size_t n = id(rng) % 50;
          got.reserve(want.size() + n);
          EXPECT_GE(got.capacity(), want.size() + n);
          break;
        }
        case 6:
          if (!want.empty()) {
            const std::size_t n = id(rng) % (want.size() + 1);
            got.truncate(n);
            want.resize(n);
          }
          break;
        case 7: {
          const std::size_t at = want.empty() ? 0 : id(rng) % (want.size() + 1);
          std::vector<OneVarTerm> more(id(rng) % 5, t);
          got.insert(got.begin() + at, more.data(), more.data() + more.size());
          want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
          break;
        }
        case 8: {
          const std::size_t old = want.size();
          const std::size_t n = id(rng) % 40;
          got.resize_unwritten(n);
          want.resize(n, t);
          for (std::size_t k = old; k < n; ++k) got[k] = t;
          break;
        }
        case 9:
          got.shrink_to_fit();
          EXPECT_EQ(got.capacity(), std::max(got.size(), kInline));
          EXPECT_EQ(got.heap_capacity() == 0, got.size() <= kInline);
          break;
        case 10:
          if (step % 5 == 0) {
            got.clear();
            want.clear();
          } else if (!want.empty()) {
            got.back().bias += 1.0;
            want.back().bias += 1.0;
          }
          break;
        case 11: {
          got.swap(other);
          want.swap(other_want);
          break;
        }
        case 12: {
          switch (step % 4) {
            case 0: {
              Terms copy(got);
              EXPECT_EQ(copy.capacity(), std::max(copy.size(), kInline));
              other = std::move(copy);
              EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
              EXPECT_EQ(copy.heap_capacity(), 0u);
              other_want = want;
              break;
            }
            case 1:
              other = got;
              other_want = want;
              break;
            case 2: {
              Terms moved(std::move(got));
              EXPECT_TRUE(got.empty());  // NOLINT(bugprone-use-after-move)
              EXPECT_EQ(got.capacity(), kInline);
              EXPECT_EQ(got.heap_capacity(), 0u);
              got = moved;
              break;
            }
            default: {
              const Terms& alias = got;
              got = alias;  // self-assignment
              Terms& same_vector = got;
              got = std::move(same_vector);  // self-move keeps the elements
            }
          }
          break;
        }
        case 13:
          if (want.size() > 2) {  // back to the sizes around the inline room
            const std::size_t n = id(rng) % 3;
            got.truncate(n);
            want.resize(n);
          }
          break;
        default:
          if (!want.empty()) {
            const std::size_t k = id(rng) % want.size();
            got[k] = t;
            want[k] = t;
          }
      }
      ASSERT_TRUE(same(got, want)) << round << " " << step;
      ASSERT_TRUE(same(other, other_want)) << round << " " << step;
    }
  }
}

// Every pair of states (empty, one or two elements; inline or on the heap)
// through copies, assignments, moves, swaps, self-assignment and shrinking:
// the elements follow, copies hold no spare heap room, a moved-from vector
// is empty and owns nothing, and one element needs no allocation.
TEST(CompactVector, InlineElementThroughEveryStateChange) {
  using Terms = CompactVector<OneVarTerm, 1>;
  struct State {
    const char* name;
    std::vector<OneVarTerm> elements;
    std::size_t heap_room;  // reserved before the elements are added
  };
  const std::vector<State> states = {
      {"empty", {}, 0},
      {"one inline", {{3, 1.5}}, 0},
      {"two", {{3, 1.5}, {8, -2.0}}, 0},
      {"empty on heap", {}, 4},
      {"one on heap", {{5, 0.25}}, 4},
      {"three on heap", {{1, 1.0}, {2, 2.0}, {4, 4.0}}, 8},
  };
  const auto make = [](const State& s) {
    Terms v;
    v.reserve(s.heap_room);
    for (const OneVarTerm& t : s.elements) v.push_back(t);
    return v;
  };
  for (const State& from : states) {
    SCOPED_TRACE(from.name);
    {
      const Terms source = make(from);
      EXPECT_EQ(source.heap_capacity(), from.heap_room > 1 ? from.heap_room : from.elements.size() > 1 ? 2u : 0u);
      const Terms copy(source);
      EXPECT_TRUE(same(copy, from.elements));
      EXPECT_EQ(copy.heap_capacity(), from.elements.size() > 1 ? from.elements.size() : 0u);
      Terms source_moved = make(from);
      const Terms moved(std::move(source_moved));
      EXPECT_TRUE(same(moved, from.elements));
      EXPECT_TRUE(same(source_moved, {}));  // NOLINT(bugprone-use-after-move)
      EXPECT_EQ(source_moved.heap_capacity(), 0u);
      source_moved.push_back({9, 9.0});  // a moved-from vector is usable
      EXPECT_TRUE(same(source_moved, {{9, 9.0}}));
    }
    {
      Terms self = make(from);
      const Terms& alias = self;
      self = alias;
      EXPECT_TRUE(same(self, from.elements));
      Terms& same_vector = self;
      self = std::move(same_vector);
      EXPECT_TRUE(same(self, from.elements));
      self.shrink_to_fit();
      EXPECT_TRUE(same(self, from.elements));
      EXPECT_EQ(self.heap_capacity(), from.elements.size() > 1 ? from.elements.size() : 0u);
    }
    for (const State& to : states) {
      SCOPED_TRACE(to.name);
      const Terms source = make(from);
      Terms assigned = make(to);
      assigned = source;
      EXPECT_TRUE(same(assigned, from.elements));
      EXPECT_TRUE(same(source, from.elements));
      Terms move_source = make(from);
      Terms move_target = make(to);
      move_target = std::move(move_source);
      EXPECT_TRUE(same(move_target, from.elements));
      EXPECT_TRUE(same(move_source, {}));  // NOLINT(bugprone-use-after-move)
      EXPECT_EQ(move_source.heap_capacity(), 0u);
      Terms a = make(from);
      Terms b = make(to);
      a.swap(b);
      EXPECT_TRUE(same(a, to.elements));
      EXPECT_TRUE(same(b, from.elements));
      b.push_back({100, 1.0});  // growth after a swap, from either storage
      std::vector<OneVarTerm> grown = from.elements;
      grown.push_back({100, 1.0});
      EXPECT_TRUE(same(b, grown));
    }
  }
}

}  // namespace
}  // namespace qvm
