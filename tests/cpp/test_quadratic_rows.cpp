#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/terms.hpp"

namespace qvm {
namespace {

std::vector<PairTerm> pairs_of(const Quadratic& q) {
  std::vector<PairTerm> out;
  q.for_each([&](VarId r, VarId c, double b) { out.push_back({r, c, b}); });
  return out;
}

// add_row gives what add() of each neighbour gives, whether the row can be
// copied in whole or not.
TEST(QuadraticAddRow, SameAsSingleAdditions) {
  struct Case {
    const char* label;
    VarId row;
    std::vector<OneVarTerm> neighbours;
  };
  const Case cases[] = {
      {"beyond every stored row", 5, {{5, 1.0}, {6, -0.0}, {9, 2.0}}},
      {"before a stored row", 1, {{2, 1.0}, {4, 2.0}}},
      {"into a stored row", 3, {{4, 1.0}, {8, 2.0}}},
      {"neighbours below the row", 6, {{2, 1.0}, {7, 2.0}}},
      {"neighbours out of order", 7, {{9, 1.0}, {8, 2.0}, {9, 3.0}}},
      {"no neighbours", 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Quadratic bulk, single;
    for (Quadratic* q : {&bulk, &single}) {
      q->add(3, 4, 0.5);
      q->add(3, 8, 0.25);
    }
    bulk.add_row(c.row, c.neighbours);
    for (const OneVarTerm& n : c.neighbours) single.add(c.row, n.idx, n.bias);
    const auto got = pairs_of(bulk);
    const auto want = pairs_of(single);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].row, want[k].row);
      EXPECT_EQ(got[k].col, want[k].col);
      EXPECT_EQ(std::signbit(got[k].bias), std::signbit(want[k].bias));
      EXPECT_EQ(got[k].bias, want[k].bias);
    }
  }
}

}  // namespace
}  // namespace qvm
