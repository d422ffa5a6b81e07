#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/terms.hpp"
#include "error/internal_fault.hpp"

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

// A row written in place keeps only the neighbours its writer counts, and
// reads back like rows added pair by pair; a writer that throws, a row not
// beyond every stored one, pending pairs or a count beyond the room leave
// the part as it was.
TEST(QuadraticAppendRow, KeepsCountedNeighboursAndRefusesMisuse) {
  const auto write = [](std::vector<OneVarTerm> terms) {
    return [terms](OneVarTerm* room) {
      for (std::size_t k = 0; k < terms.size(); ++k) room[k] = terms[k];
      return terms.size();
    };
  };
  Quadratic q;
  q.reserve(3, 4);
  q.append_row(1, 3, write({{2, 1.5}, {5, -2.0}}));
  q.append_row(2, 2, write({}));
  q.append_row(4, 1, write({{6, 0.25}}));
  const std::vector<PairTerm> want = {{1, 2, 1.5}, {1, 5, -2.0}, {4, 6, 0.25}};
  const auto stored = [&] {
    const auto got = pairs_of(q);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].row, want[k].row);
      EXPECT_EQ(got[k].col, want[k].col);
      EXPECT_EQ(got[k].bias, want[k].bias);
    }
    EXPECT_EQ(q.num_rows(), 2u);
  };
  stored();
  EXPECT_EQ(q.get(6, 4), 0.25);

  EXPECT_THROW(q.append_row(7, 2, [](OneVarTerm*) -> std::size_t { throw std::runtime_error("writer"); }),
               std::runtime_error);
  EXPECT_THROW(q.append_row(4, 2, write({{8, 1.0}})), InternalFault);
  EXPECT_THROW(q.append_row(7, 1, [](OneVarTerm* room) -> std::size_t {
                 room[0] = {8, 1.0};
                 return 2;
               }),
               InternalFault);
  stored();

  q.add(0, 3, 1.0);  // lands before stored rows: pending
  EXPECT_THROW(q.append_row(9, 1, write({{10, 1.0}})), InternalFault);
}

}  // namespace
}  // namespace qvm
