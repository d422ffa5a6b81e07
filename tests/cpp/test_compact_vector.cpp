// The 16-byte term vector against std::vector on generated operation
// sequences, with copies, moves, self-assignment and swaps in between.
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

using Terms = CompactVector<OneVarTerm>;
static_assert(sizeof(Terms) == 16);

bool same(const Terms& got, const std::vector<OneVarTerm>& want) {
  if (got.size() != want.size() || got.empty() != want.empty()) return false;
  if (got.capacity() < got.size()) return false;
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (got[k].idx != want[k].idx || std::memcmp(&got[k].bias, &want[k].bias, sizeof(double)) != 0) return false;
  }
  return std::span<const OneVarTerm>(got.begin(), got.end()).size() == got.span().size();
}

TEST(CompactVector, GeneratedOperationsAgreeWithStdVector) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> op(0, 13);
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
          EXPECT_EQ(got.capacity(), got.size());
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
              EXPECT_EQ(copy.capacity(), copy.size());
              other = std::move(copy);
              EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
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
              EXPECT_EQ(got.capacity(), 0u);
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

}  // namespace
}  // namespace qvm
