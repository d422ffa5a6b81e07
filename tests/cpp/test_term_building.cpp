// Building term containers fast: the inline single linear term, appends to
// the sorted parts, amortised bulk additions, additions that do not merge
// the target, and a variable times a number. Every path must give exactly
// the result of sequential sorted inserts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "core/expression.hpp"
#include "core/sum_builder.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;
using testing::reference_add;
using testing::same_bits;
using testing::same_terms;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LinearBuilding, SingleTermStatesAndTransitions) {
  Linear l;
  l.add(5, 2.0);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l.terms().front().idx, 5u);
  EXPECT_EQ(l.get(5), 2.0);
  EXPECT_TRUE(l.contains(5));
  EXPECT_FALSE(l.contains(4));
  EXPECT_EQ(l.memory_bytes(), 0u);  // kept inline
  l.add(5, -2.0);
  EXPECT_EQ(l.size(), 1u);  // a cancelled term stays
  EXPECT_TRUE(same_bits(l.get(5), 0.0));
  l.add(5, 0.0);  // a zero addend does nothing, even to a stored term
  l.add(7, 1.0);  // leaves the inline slot, ascending
  l.add(3, 4.0);  // then a term before the stored ones
  EXPECT_TRUE(same_terms(l.terms(), {{3, 4.0}, {5, 0.0}, {7, 1.0}}));

  // Copies, moves, scaling, negation and clearing keep the inline term.
  Linear one;
  one.add(9, -1.5);
  Linear copy(one);
  Linear assigned;
  assigned.add(1, 1.0);
  assigned.add(2, 1.0);
  assigned = one;
  Linear moved(std::move(copy));
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from part is empty
  for (Linear* p : {&one, &assigned, &moved}) EXPECT_TRUE(same_terms(p->terms(), {{9, -1.5}}));
  moved.scale(2.0);
  EXPECT_TRUE(same_terms(moved.terms(), {{9, -3.0}}));
  moved.negate();
  EXPECT_TRUE(same_terms(moved.terms(), {{9, 3.0}}));
  Linear target;
  target.add(1, 1.0);
  target.add(2, 1.0);
  target = std::move(moved);
  EXPECT_TRUE(same_terms(target.terms(), {{9, 3.0}}));
  target.add(9, 1.0);
  EXPECT_TRUE(same_terms(target.terms(), {{9, 4.0}}));
  target.clear();
  EXPECT_TRUE(target.empty());
  target.add(2, kNan);
  EXPECT_TRUE(std::isnan(target.get(2)));
}

// Single additions, bulk additions of assorted chunk shapes (ascending runs
// that are appended, others that join the tail), copies and moves in
// between: always the reference.
TEST(LinearBuilding, EveryPathEqualsSequentialInserts) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const int n = round < 30 ? 200 : 30000;
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<VarId> ids(0, static_cast<VarId>(n / 2));
    std::vector<OneVarTerm> terms;
    VarId next = 0;
    for (int i = 0; i < n; ++i) {
      const int p = pick(rng);
      const double c = p == 0                     ? 0.0
                       : p == 1                   ? -0.0
                       : p == 2                   ? 1e16
                       : p == 3                   ? -1e16
                       : p == 4 && round % 7 == 0 ? kNan
                                                  : 0.1 * p;
      VarId id = 0;
      switch (round % 4) {
        case 0:
          id = next++;  // ascending
          break;
        case 1:
          id = static_cast<VarId>(n - i);  // descending
          break;
        case 2:
          id = i < n / 2 ? next++ : ids(rng);  // an ascending run, then anything
          break;
        default:
          id = ids(rng);
      }
      terms.push_back({id, c});
    }
    std::vector<OneVarTerm> expected;
    for (const OneVarTerm& t : terms) reference_add(expected, t.idx, t.bias);

    Linear single;
    for (const OneVarTerm& t : terms) single.add(t.idx, t.bias);
    EXPECT_TRUE(same_terms(single.terms(), expected)) << round;

    Linear bulk;
    std::uniform_int_distribution<std::size_t> chunk(1, 700);
    for (std::size_t begin = 0; begin < terms.size();) {
      const std::size_t size = std::min(chunk(rng), terms.size() - begin);
      bulk.add_terms(std::span<const OneVarTerm>(terms).subspan(begin, size));
      begin += size;
      if (pick(rng) == 0) {
        Linear moved(std::move(bulk));
        bulk = Linear(moved);  // a copy merges; the building goes on
      }
    }
    EXPECT_TRUE(same_terms(bulk.terms(), expected)) << round;
    EXPECT_LE(bulk.size(), bulk.stored_size_bound());
  }
}

TEST(QuadraticBuilding, AppendsAndBulkEqualSequentialSlots) {
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    const int n = round < 24 ? 300 : 20000;
    std::uniform_int_distribution<VarId> ids(0, 40);
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<PairTerm> pairs;
    VarId row = 0, col = 1;
    for (int i = 0; i < n; ++i) {
      const int p = pick(rng);
      const double c = p == 0 ? 0.0 : p == 1 ? -0.0 : 0.25 * p;
      if (round % 3 == 0) {  // ascending, as a dense sum writes them
        pairs.push_back({col, row, c});
        if (++col > 200) col = ++row + 1;
      } else {
        pairs.push_back({ids(rng), ids(rng), c});
      }
    }
    // A missing slot starts at 0.0, so even a zero addend stores the pair.
    std::map<std::pair<VarId, VarId>, double> expected;
    for (const PairTerm& p : pairs) expected[{std::min(p.row, p.col), std::max(p.row, p.col)}] += p.bias;

    Quadratic single;
    for (const PairTerm& p : pairs) single.add(p.row, p.col, p.bias);
    Quadratic bulk;
    std::uniform_int_distribution<std::size_t> chunk(1, 500);
    for (std::size_t begin = 0; begin < pairs.size();) {
      const std::size_t size = std::min(chunk(rng), pairs.size() - begin);
      bulk.add_pairs(std::span<const PairTerm>(pairs).subspan(begin, size));
      begin += size;
    }
    for (const Quadratic* q : {&single, &bulk}) {
      std::vector<std::pair<std::pair<VarId, VarId>, double>> got;
      q->for_each([&](VarId i, VarId j, double c) { got.push_back({{i, j}, c}); });
      ASSERT_EQ(got.size(), expected.size()) << round;
      std::size_t k = 0;
      for (const auto& [key, value] : expected) {
        EXPECT_EQ(got[k].first, key) << round;
        EXPECT_TRUE(same_bits(got[k].second, value)) << round << " " << got[k].second << " " << value;
        ++k;
      }
      EXPECT_EQ(q->num_rows(), q->rows().size());
      EXPECT_LE(q->num_pairs(), q->stored_pairs_bound());
    }
  }
}

// Reads of single coefficients between additions (in ascending, descending
// and random id order, with repeats, zeros and NaN) see exactly what the
// sequential inserts hold at that point, and do not change the final terms.
TEST(TermReads, ReadsBetweenAdditionsSeeTheReference) {
  std::mt19937 rng(3);
  for (int round = 0; round < 12; ++round) {
    const int n = round < 9 ? 3000 : 40000;
    const int order = round % 3;  // 0 ascending, 1 descending, 2 random
    std::uniform_int_distribution<VarId> random_id(0, static_cast<VarId>(n / 3));
    std::uniform_int_distribution<int> pick(0, 9);
    std::map<VarId, double> linear_ref;
    std::map<std::pair<VarId, VarId>, double> pair_ref;
    Linear linear;
    Quadratic quadratic;
    for (int i = 0; i < n; ++i) {
      const VarId id = order == 0 ? static_cast<VarId>(i) : order == 1 ? static_cast<VarId>(n - i) : random_id(rng);
      const int p = pick(rng);
      const double c = p == 0 ? 0.0 : p == 1 ? -0.0 : p == 2 && round == 5 ? kNan : 0.1 * p;
      linear.add(id, c);
      if (c != 0.0) {
        auto [it, fresh] = linear_ref.try_emplace(id, c);
        if (!fresh) it->second += c;
      }
      const VarId other = random_id(rng);
      quadratic.add(id, other, c);
      pair_ref[{std::min(id, other), std::max(id, other)}] += c;
      if (i % 7 == 0) {
        const VarId probe = pick(rng) < 5 ? id : random_id(rng);
        auto found = linear_ref.find(probe);
        ASSERT_TRUE(same_bits(linear.get(probe), found == linear_ref.end() ? 0.0 : found->second))
            << round << " " << i;
        ASSERT_EQ(linear.contains(probe), found != linear_ref.end());
        auto pair = pair_ref.find({std::min(id, other), std::max(id, other)});
        ASSERT_TRUE(same_bits(quadratic.get(other, id), pair->second)) << round << " " << i;
      }
    }
    std::vector<OneVarTerm> expected;
    for (const auto& [id, c] : linear_ref) expected.push_back({id, c});
    EXPECT_TRUE(same_terms(linear.terms(), expected)) << round;
    std::vector<std::pair<std::pair<VarId, VarId>, double>> got;
    quadratic.for_each([&](VarId i, VarId j, double c) { got.push_back({{i, j}, c}); });
    ASSERT_EQ(got.size(), pair_ref.size()) << round;
    std::size_t k = 0;
    for (const auto& [key, value] : pair_ref) {
      EXPECT_EQ(got[k].first, key);
      EXPECT_TRUE(same_bits(got[k].second, value)) << round;
      ++k;
    }
  }
}

// A single addition after a bulk one that left addends of stored terms
// pending must come after them: (0.1 + 0.2) + 3.0, not (0.1 + 3.0) + 0.2.
TEST(LinearBuilding, SingleAdditionAfterBulkKeepsTheOrder) {
  Linear linear;
  linear.add(0, 0.1);
  linear.add(5, 1.0);
  const std::vector<OneVarTerm> bulk{{0, 0.2}, {3, 1.0}};  // not beyond the stored ids: pending
  linear.add_terms(bulk);
  linear.add(0, 3.0);
  EXPECT_TRUE(same_bits(linear.get(0), (0.1 + 0.2) + 3.0));
  EXPECT_TRUE(same_bits(linear.terms()[0].bias, (0.1 + 0.2) + 3.0));

  Quadratic quadratic;
  quadratic.add(0, 1, 0.1);
  quadratic.add(2, 3, 1.0);
  const std::vector<PairTerm> pairs{{1, 0, 0.2}, {0, 2, 1.0}};
  quadratic.add_pairs(pairs);
  quadratic.add(0, 1, 3.0);
  EXPECT_TRUE(same_bits(quadratic.get(0, 1), (0.1 + 0.2) + 3.0));
}

// A bulk addition repeating an id sums the repeats in order, into a stored
// term as into a new one.
TEST(LinearBuilding, BulkAdditionWithRepeatedIds) {
  Linear linear;
  linear.add(5, 1.0);
  linear.add(9, 2.0);
  const std::vector<OneVarTerm> bulk{{7, 0.5}, {5, 1e16}, {7, 0.25}, {5, -1e16}, {5, 1.0}, {7, 0.0}};
  linear.add_terms(bulk);
  std::vector<OneVarTerm> expected{{5, 1.0}, {9, 2.0}};
  for (const OneVarTerm& t : bulk) reference_add(expected, t.idx, t.bias);
  EXPECT_TRUE(same_terms(linear.terms(), expected));
  EXPECT_EQ(linear.get(5), 1.0);  // (1 + 1e16) - 1e16 + 1, in this order
  EXPECT_EQ(linear.get(7), 0.75);
  EXPECT_EQ(linear.size(), 3u);
}

class SumBuilding : public ::testing::Test {
 protected:
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());
  VarRef z = env.add_variable("z", Vtype::Binary, LazyBounds::absent());
};

// Adding a small expression to one that is being built leaves the target's
// pending terms pending (asking the target for its exact size would merge
// them on every addition and make a loop of additions quadratic).
TEST_F(SumBuilding, SmallAdditionsDoNotMergeTheTarget) {
  Expression target(env);
  for (VarId id : {0u, 2u}) target.add_linear(id, 1.0);
  (void)target.linear().size();  // merged: {0, 2}
  Expression one(env);
  one.add_linear(1, 1.0);
  target.add_assign(one);  // id 1 joins the tail
  target.add_assign(one);  // and again: the tail is not merged in between
  EXPECT_EQ(target.linear().stored_size_bound(), 4u);
  EXPECT_TRUE(same_terms(target.linear().terms(), {{0, 1.0}, {1, 2.0}, {2, 1.0}}));

  // The same for quadratic parts.
  Expression pairs(env);
  pairs.add_quadratic(0, 2, 1.0);
  Expression pair(env);
  pair.add_quadratic(0, 1, 1.0);
  pairs.add_assign(pair);
  pairs.add_assign(pair);
  EXPECT_EQ(pairs.quadratic()->stored_pairs_bound(), 3u);
  EXPECT_EQ(pairs.get_quadratic(0, 1), 2.0);
  EXPECT_EQ(pairs.quadratic()->num_pairs(), 2u);
}

// The core's sum builder (quicksum, readers, passes) gives what adding each
// item in place gives, with the buffers flushed in between or not.
TEST_F(SumBuilding, BuilderEqualsSequentialAdditions) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> pick(0, 6);
  const std::vector<VarRef> vars{x, y, z};
  for (int round = 0; round < 20; ++round) {
    Expression built(env);
    Expression sequential(env);
    {
      SumBuilder builder(built);
      const int n = round < 15 ? 50 : 20000;
      for (int i = 0; i < n; ++i) {
        const VarRef& v = vars[static_cast<std::size_t>(pick(rng)) % 3];
        const VarRef& w = vars[static_cast<std::size_t>(pick(rng)) % 3];
        switch (pick(rng)) {
          case 0:
            builder.add_number(0.1 * i);
            sequential.set_offset(0.1 * i + sequential.offset());
            break;
          case 1:
            EXPECT_EQ(builder.add_variable(v), SumBuilder::Status::Added);
            sequential.add_var_assign(v, 1.0);
            break;
          case 2:
            builder.add_linear_term(v.id(), -0.3);
            sequential.add_linear(v.id(), -0.3);
            break;
          case 3:
            builder.add_quadratic_term(v.id(), w.id(), 0.7);
            sequential.add_quadratic(v.id(), w.id(), 0.7);
            break;
          case 4: {
            const Expression item = v.mul_var(w).into_scaled(1.5);
            EXPECT_EQ(builder.add_expression(item), SumBuilder::Status::Added);
            sequential.add_assign(item);
            break;
          }
          case 5:
            builder.flush();
            break;
          default: {
            if (n > 1000) break;  // doubling that often overflows
            builder.add_target_copy();
            Expression copy(sequential);
            sequential.add_assign_owned(std::move(copy));
          }
        }
      }
      builder.finish();
    }
    const auto got = testing::stored(built);
    const auto want = testing::stored(sequential);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, want[k].first);
      EXPECT_TRUE(same_bits(got[k].second, want[k].second)) << round << " " << k << " " << std::hexfloat << got[k].second << " " << want[k].second;
    }
  }
  ArcEnv other;
  Expression target(env);
  SumBuilder builder(target);
  EXPECT_EQ(builder.add_variable(other.add_variable("q", Vtype::Real, LazyBounds::absent())),
            SumBuilder::Status::OtherEnvironment);
  EXPECT_EQ(builder.add_expression(Expression(other)), SumBuilder::Status::OtherEnvironment);
  expect_model_error([&] { builder.add_variable(VarRef(env, 77)); }, "variable does not exist: 77");
}

TEST_F(SumBuilding, VariableTimesNumber) {
  struct Case {
    double factor;
    std::size_t terms;
    double offset;
  };
  for (const Case& c : {Case{2.0, 1, 0.0}, Case{-1.0, 1, -0.0}, Case{0.0, 0, 0.0}, Case{-0.0, 0, -0.0},
                        Case{kInf, 1, kNan}, Case{kNan, 1, kNan}}) {
    Expression e = y.mul_f64(c.factor);
    EXPECT_EQ(e.linear().size(), c.terms) << c.factor;
    EXPECT_TRUE(same_bits(e.offset(), c.offset) || (std::isnan(c.offset) && std::isnan(e.offset())))
        << c.factor;
    if (c.terms == 1) {
      EXPECT_EQ(e.linear().terms().front().idx, y.id());
      EXPECT_TRUE(same_bits(e.get_linear(y.id()), c.factor) || std::isnan(c.factor));
    }
    // The same as the variable's expression scaled.
    Expression scaled = y.to_expression().into_scaled(c.factor);
    EXPECT_EQ(scaled.linear().size(), e.linear().size());
  }
  VarRef gone(env, 99);
  expect_model_error([&] { (void)gone.mul_f64(2.0); }, "variable does not exist: 99");
}

}  // namespace
}  // namespace qvm
