/*
 * Checks that the linear, quadratic and higher-order parts of an expression hold exactly the
 * coefficients that plain sorted insertion would give. Additions may first sit pending and be
 * merged on a later read, and several threads may trigger that merge at once. The
 * `Expression`-level tests then check several behaviours: whether each part is present, stored
 * zero coefficients, how the degree is counted, the order in which terms and variables are walked,
 * what happens after a variable is removed, and the two equality tests, one by id and one by name.
 * `items_of` turns the term walk into plain (ids, coefficient) pairs so that whole walks can be
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/expression.hpp"
#include "core/expression_iter.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_internal_fault;
using testing::expect_model_error;
using testing::reference_add;
using testing::same_terms;

// Used as a coefficient to check that NaN is stored and walked rather than dropped, and that an
// expression holding it is unequal to itself.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Collects every term `ExpressionTermIter` yields, in walk order, copying the ids into an owned
// vector; `next_ids` returns an empty optional when the walk ends.
std::vector<std::pair<std::vector<VarId>, double>> items_of(const Expression& e) {
  std::vector<std::pair<std::vector<VarId>, double>> out;
  ExpressionTermIter it(e);
  while (auto t = it.next_ids()) out.emplace_back(std::vector<VarId>(t->ids.begin(), t->ids.end()), t->coefficient);
  return out;
}

TEST(Linear, AddSemantics) {
  Linear l;
  l.add(3, 0.0);
  l.add(3, -0.0);
  EXPECT_TRUE(l.empty());  // a zero addend of a new id stores nothing
  l.add(3, 2.0);
  l.add(3, -2.0);
  ASSERT_EQ(l.size(), 1u);  // a cancelled term stays stored
  EXPECT_EQ(l.get(3), 0.0);
  l.add(1, kNan);
  EXPECT_TRUE(std::isnan(l.get(1)));
  EXPECT_EQ(l.get(42), 0.0);
  EXPECT_FALSE(l.contains(42));
}

// The pending tail reproduces sequential sorted inserts exactly, in every
// order, with repeats, zeros, cancellations and NaN, for single adds and the
// bulk path alike.
TEST(Linear, PendingMergeEqualsSequentialInserts) {
  // A fixed seed makes every round repeatable, so a failing round number printed below identifies
  // the exact input.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // The first ten rounds use short lists and the rest use 20000 addends, so both small and large
    // pending tails are merged.
    const int n = round < 10 ? 300 : 20000;
    // Drawing ids from 0..n/3 forces repeats; for n = 300 the ids fall in 0..100, about three
    // addends per id.
    std::uniform_int_distribution<VarId> ids(0, static_cast<VarId>(n / 3));
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<OneVarTerm> terms;
    for (int i = 0; i < n; ++i) {
      const int p = pick(rng);
      // ±1e16 makes the summation order visible: the spacing of doubles near 1e16 is 2, so 1e16 +
      // 0.3 − 1e16 gives 0 while 0.3 + 1e16 − 1e16 also gives 0, but 1e16 − 1e16 + 0.3 gives 0.3.
      // NaN appears only in rounds that are multiples of 5.
      double c = p == 0 ? 0.0 : p == 1 ? -0.0 : p == 2 ? 1e16 : p == 3 ? -1e16 : p == 4 && round % 5 == 0 ? kNan : 0.1 * p;
      // Every third round adds strictly descending ids n..1, so each addend precedes everything
      // already held; the other rounds draw random ids.
      VarId id = round % 3 == 0 ? static_cast<VarId>(n - i) : ids(rng);
      terms.push_back({id, c});
    }
    std::vector<OneVarTerm> expected;
    Linear single;
    for (const OneVarTerm& t : terms) {
      // The expected terms are built addend by addend in the same order, so any reordering in the
      // merge would change sums involving ±1e16.
      reference_add(expected, t.idx, t.bias);
      single.add(t.idx, t.bias);
      // In even rounds about one addend in ten is followed by a read, which merges the tail
      // partway through instead of only at the end.
      if (pick(rng) == 0 && round % 2 == 0) {
        (void)single.get(t.idx);  // interleaved reads merge the tail early
      }
    }
    EXPECT_TRUE(same_terms(single.terms(), expected)) << round;
    Linear bulk;
    // Splitting the bulk path in two makes the second call add onto a part that already holds
    // terms.
    bulk.add_terms(std::span<const OneVarTerm>(terms).first(terms.size() / 2));
    bulk.add_terms(std::span<const OneVarTerm>(terms).subspan(terms.size() / 2));
    EXPECT_TRUE(same_terms(bulk.terms(), expected)) << round;
    // The copy constructor must carry over the same terms.
    Linear copy(single);
    EXPECT_TRUE(same_terms(copy.terms(), expected));
  }
}

// Readers of one Linear with pending addends, each first asking in its own
// way (a look-up in the pending runs, a merge, a size of its memory): the
// merge frees the pending addends under the lock the look-ups hold.
TEST(Linear, ConcurrentReadersMergeSafely) {
  using Read = std::size_t (*)(const Linear&);
  // Each reader adds 1000 when its check fails, so a result of exactly 3000 means both the check
  // and the size held. Ids 1..3000 each carry 1.0, so id 0 is absent and the part needs room for
  // at least 3000 entries.
  const Read reads[] = {
      [](const Linear& l) { return l.size() + (l.get(1) == 1.0 ? 0 : 1000); },
      [](const Linear& l) { return (l.contains(2999) && !l.contains(0) ? 0 : 1000) + l.terms().size(); },
      [](const Linear& l) { return (l.memory_bytes() >= 3000 * sizeof(OneVarTerm) ? 0 : 1000) + l.size(); },
      [](const Linear& l) { return (l.get(1500) == 1.0 ? 0 : 1000) + Linear(l).size(); },
  };
  for (int round = 0; round < 40; ++round) {
    Linear l;
    // Adding ids in descending order leaves the addends pending when the readers start.
    for (VarId i = 3000; i > 0; --i) l.add(i, 1.0);
    std::vector<std::thread> readers;
    std::vector<std::size_t> sizes(4);
    for (int t = 0; t < 4; ++t) {
      // Rotating by round places each kind of reader in every thread slot, which varies which one
      // reaches the pending addends first.
      const Read read = reads[(t + round) % 4];
      // `l` and `sizes` are shared by reference, but each thread writes only its own element
      // `sizes[t]`.
      readers.emplace_back([&, t, read] { sizes[t] = read(l); });
    }
    for (auto& r : readers) r.join();
    for (std::size_t s : sizes) EXPECT_EQ(s, 3000u) << round;
  }
}

// The same for quadratic parts: look-ups in the pending runs, merges, sizes
// of their memory and copies, racing on one part with pending pairs.
TEST(Quadratic, ConcurrentReadersMergeSafely) {
  using Read = std::size_t (*)(const Quadratic&);
  // The pairs are (i, i−1) for i = 2000..1: 2000 distinct pairs over 2000 rows by smaller id, so
  // (0, 2) is absent and (1500, 1499) holds 1.0.
  const Read reads[] = {
      [](const Quadratic& q) { return q.num_pairs() + (q.get(2, 1) == 1.0 ? 0 : 1000); },
      [](const Quadratic& q) { return (q.get(0, 2) == 0.0 ? 0 : 1000) + q.rows().size(); },
      [](const Quadratic& q) { return (q.memory_bytes() >= 2000 * sizeof(OneVarTerm) ? 0 : 1000) + q.num_rows(); },
      [](const Quadratic& q) { return (q.get(1500, 1499) == 1.0 ? 0 : 1000) + Quadratic(q).num_pairs(); },
  };
  for (int round = 0; round < 40; ++round) {
    Quadratic q;
    for (VarId i = 2000; i > 0; --i) q.add(i, i - 1, 1.0);  // descending: every pair waits
    std::vector<std::thread> readers;
    std::vector<std::size_t> sizes(4);
    for (int t = 0; t < 4; ++t) {
      const Read read = reads[(t + round) % 4];
      readers.emplace_back([&, t, read] { sizes[t] = read(q); });
    }
    for (auto& r : readers) r.join();
    for (std::size_t s : sizes) EXPECT_EQ(s, 2000u) << round;
  }
}

// One bulk addition to an empty part is sorted straight into the sorted
// part: the reference result, short lists (sorted by insertion) and long
// ones alike, repeats summed in order, zeros of either sign skipped, NaN
// kept; nothing is left pending and no room is left over.
TEST(Linear, BulkAdditionToAnEmptyPart) {
  // A fixed seed makes each (n, shape) case repeatable from the printed values.
  std::mt19937 rng(29);
  // The sizes range from two entries to 3000 so that short and long inputs are both covered.
  for (const std::size_t n : {2u, 3u, 7u, 16u, 17u, 40u, 3000u}) {
    for (int shape = 0; shape < 4; ++shape) {
      // Shape 3 draws from n/3 ids to force many repeats; the other random shapes draw from 10·n
      // ids, so repeats are rare.
      std::uniform_int_distribution<VarId> ids(0, static_cast<VarId>(shape == 3 ? n / 3 : 10 * n));
      std::uniform_int_distribution<int> pick(0, 9);
      std::vector<OneVarTerm> terms;
      for (std::size_t i = 0; i < n; ++i) {
        const int p = pick(rng);
        // Shapes 0 and 1 use only positive coefficients, so no entry vanishes; shapes 2 and 3 mix
        // in signed zeros and NaN.
        const double c = shape < 2 ? 0.5 * (p + 1) : p == 0 ? 0.0 : p == 1 ? -0.0 : p == 2 ? kNan : 0.1 * p;
        // descending, random distinct-ish, random with zeros, many repeats
        const VarId id = shape == 0 ? static_cast<VarId>(n - i) : ids(rng);
        terms.push_back({id, c});
      }
      std::vector<OneVarTerm> expected;
      for (const OneVarTerm& t : terms) reference_add(expected, t.idx, t.bias);
      Linear l;
      l.add_terms(terms);
      // A stored-size bound equal to the number of distinct entries means no addend was left in a
      // pending tail.
      EXPECT_EQ(l.stored_size_bound(), expected.size()) << n << " " << shape;  // nothing pending
      EXPECT_TRUE(same_terms(l.terms(), expected)) << n << " " << shape;
      if (shape == 0) {
        // Shape 0 gives n distinct descending ids with non-zero coefficients, so exactly n entries
        // are held; with n = 40, memory is 40·sizeof(OneVarTerm) and there is no spare capacity.
        EXPECT_EQ(l.memory_bytes(), n * sizeof(OneVarTerm)) << n;
      }
      // Later additions join the tail as before.
      l.add_terms(terms);
      for (const OneVarTerm& t : terms) reference_add(expected, t.idx, t.bias);
      EXPECT_TRUE(same_terms(l.terms(), expected)) << n << " " << shape;
    }
  }
}

TEST(Quadratic, SlotsPairsAndBulk) {
  // Small and large stored parts (the large one is not searched while pairs
  // are pending), with reads in between that merge early.
  for (VarId range : {60u, 400u}) {
    std::mt19937 rng(3 + range);
    std::uniform_int_distribution<VarId> ids(0, range);
    std::uniform_int_distribution<int> pick(0, 4);
    // An ordered map keyed by (smaller, larger) id is the reference; `operator[]` creates the key
    // even for a 0.0 addend, which matches a quadratic slot being stored for 0.0.
    std::map<std::pair<VarId, VarId>, double> expected;
    Quadratic q;
    std::vector<PairTerm> all;
    for (int i = 0; i < 120000; ++i) {
      VarId a = ids(rng), b = ids(rng);
      // Coefficients are 0.0 or a multiple of 0.25 between −0.5 and 0.5. These sums are exact in
      // any order, so `EXPECT_EQ` can compare the doubles directly.
      double c = pick(rng) == 0 ? 0.0 : 0.25 * pick(rng) - 0.5;
      expected[{std::min(a, b), std::max(a, b)}] += c;
      q.add(a, b, c);
      all.push_back({a, b, c});
      // Reading partway through merges any pending pairs at scattered points and checks the
      // running sum.
      if (i % 9973 == 0) {
        EXPECT_EQ(q.get(a, b), (expected[{std::min(a, b), std::max(a, b)}]));
      }
    }
    Quadratic bulk;
    bulk.add_pairs(all);
    // Single adds and `add_pairs` must give the same pairs. `for_each` must visit them in
    // ascending (row, column) order, the same order the map walks.
    for (const Quadratic* x : {&q, &bulk}) {
      EXPECT_EQ(x->num_pairs(), expected.size());
      std::vector<std::pair<std::pair<VarId, VarId>, double>> got;
      x->for_each([&](VarId r, VarId c, double v) { got.push_back({{r, c}, v}); });
      EXPECT_EQ(got, (std::vector<std::pair<std::pair<VarId, VarId>, double>>(expected.begin(), expected.end())));
    }
    // One thread copies while another counts rows, both on the same part with no writer.
    std::thread t1([&] { EXPECT_EQ(Quadratic(q).num_pairs(), expected.size()); });
    std::thread t2([&] { EXPECT_EQ(q.num_rows(), range + 1); });
    t1.join();
    t2.join();
  }
  Quadratic q;
  q.add(2, 5, 1.0);
  // A pair reads the same whichever id is given first.
  EXPECT_EQ(q.get(5, 2), q.get(2, 5));
  Quadratic e;
  // `entry(7, 3)` yields a reference to the coefficient filed under row 3, the smaller id, as the
  // checks on `rows()[0]` confirm.
  e.entry(7, 3) += 1.5;
  // Adding 0.0 to an existing pair leaves its value unchanged and adds no row.
  e.add(3, 7, 0.0);
  EXPECT_EQ(e.get(3, 7), 1.5);
  EXPECT_EQ(e.num_rows(), 1u);
  EXPECT_EQ(e.rows()[0].idx, 3u);
  EXPECT_EQ(e.rows()[0].neighborhood.get(7), 1.5);
  e.add(9, 9, 0.0);  // a slot is stored even for 0.0
  EXPECT_EQ(e.num_pairs(), 2u);
}

TEST(HigherOrder, Keys) {
  // Keys do not depend on the order of their ids: {12, 3, 7} and {7, 12, 3} name the same entry.
  const VarId a[] = {12, 3, 7};
  HigherOrder h;
  h.add(a, 2.0);
  const VarId c[] = {7, 12, 3};
  EXPECT_EQ(h.get_by_ids(c), 2.0);
  const VarId absent[] = {3, 7, 13};
  EXPECT_EQ(h.get_by_ids(absent), 0.0);
  // Walk order: ascending lexicographic order of the sorted id lists.
  HigherOrder w;
  // {10, 2, 3} is stored as {2, 3, 10}, and a key that is a prefix of another sorts first, so {1,
  // 2, 3} comes before {1, 2, 3, 4}.
  const std::vector<std::vector<VarId>> keys = {{10, 2, 3}, {1, 2, 3, 4}, {1, 2, 3}, {1, 3, 9}, {0, 20, 30}};
  for (const auto& k : keys) w.add(k, 1.0);
  std::vector<std::vector<VarId>> walked;
  for (const auto& [k, v] : w.entries()) walked.push_back(k);
  EXPECT_EQ(walked, (std::vector<std::vector<VarId>>{{0, 20, 30}, {1, 2, 3}, {1, 2, 3, 4}, {1, 3, 9}, {2, 3, 10}}));
}

// The five variables get ids 0..4 in declaration order (x, y, z, s, r), which the literal id lists
// in later tests rely on.
class ExpressionTest : public ::testing::Test {
 protected:
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());
  VarRef z = env.add_variable("z", Vtype::Integer, LazyBounds::absent());
  VarRef s = env.add_variable("s", Vtype::Spin, LazyBounds::absent());
  VarRef r = env.add_variable("r", Vtype::Real, LazyBounds::absent());
};

// The quadratic and higher-order parts are each absent, present and empty,
// or present with terms, and keep that state through copies, assignments,
// moves, sums (borrowed and owned addends), negation and scaling by zero.
TEST_F(ExpressionTest, PartStatesSurviveCopiesMovesAndSums) {
  // The states are declared in rising order so that `std::max` gives the state of a sum.
  enum class State { Absent, Empty, Terms };
  // Every expression gets the linear term x so that all nine combinations still differ only in
  // their two optional parts.
  const auto make = [&](State q, State h) {
    Expression e(env);
    e.add_linear(x.id(), 1.0);
    if (q == State::Empty) e.make_quadratic_present();
    if (q == State::Terms) e.add_quadratic(x.id(), y.id(), 2.0);
    const VarId ids[] = {x.id(), y.id(), z.id()};
    if (h == State::Empty) e.make_higher_order_present();
    if (h == State::Terms) e.add_higher_order(ids, 3.0);
    return e;
  };
  const auto state_of = [](const auto& part) {
    // A part is absent when the optional holds nothing, empty when it is held with no entries, and
    // has terms otherwise.
    return !part ? State::Absent : part->empty() ? State::Empty : State::Terms;
  };
  const auto expect_states = [&](const Expression& e, State q, State h, const char* step) {
    EXPECT_EQ(state_of(e.quadratic()), q) << step;
    EXPECT_EQ(state_of(e.higher_order()), h) << step;
  };
  // The part of a sum: present when either addend's is; terms when either has.
  const auto sum_state = [](State a, State b) { return std::max(a, b); };
  const State all[] = {State::Absent, State::Empty, State::Terms};
  for (const State q : all) {
    for (const State h : all) {
      const Expression e = make(q, h);
      expect_states(e, q, h, "made");
      Expression copy(e);
      expect_states(copy, q, h, "copy");
      EXPECT_TRUE(Expression::is_equal(copy, e));
      Expression assigned = make(State::Terms, State::Terms);
      assigned = e;
      expect_states(assigned, q, h, "assigned");
      assigned = assigned;  // NOLINT: self-assignment keeps everything
      expect_states(assigned, q, h, "self-assigned");
      Expression moved(std::move(copy));
      expect_states(moved, q, h, "moved");
      expect_states(e.negated(), q, h, "negated");
      // Scaling by zero empties a present part but keeps it present; an absent part stays absent.
      expect_states(e.scaled(0.0), q == State::Absent ? q : State::Empty, h == State::Absent ? h : State::Empty,
                    "scaled by zero");
      for (const State q2 : all) {
        for (const State h2 : all) {
          Expression borrowed = make(q2, h2);
          // Adding a borrowed expression and adding an owned one take separate paths, and the two
          // results must agree.
          borrowed.add_assign(e);
          expect_states(borrowed, sum_state(q, q2), sum_state(h, h2), "borrowed sum");
          Expression owned = make(q2, h2);
          owned.add_assign_owned(Expression(e));
          expect_states(owned, sum_state(q, q2), sum_state(h, h2), "owned sum");
          EXPECT_TRUE(Expression::is_equal(owned, borrowed));
          // The pair is read with its ids reversed; each addend that had quadratic terms adds 2.0.
          EXPECT_EQ(owned.get_quadratic(y.id(), x.id()), (q == State::Terms ? 2.0 : 0.0) + (q2 == State::Terms ? 2.0 : 0.0));
        }
      }
    }
  }
}

TEST_F(ExpressionTest, StoredZeroTerm) {
  // A linear entry that cancels to 0.0 still counts as a variable and keeps degree 1, yet the term
  // walk skips it.
  Expression e(env);
  e.add_linear(x.id(), 2.0);
  e.add_linear(x.id(), -2.0);
  EXPECT_EQ(e.num_variables(), 1u);
  EXPECT_EQ(e.degree(), 1u);
  EXPECT_FALSE(e.is_constant());
  EXPECT_TRUE(items_of(e).empty());
  ExpressionVariableIter vars(e);
  auto v = vars.next();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->id(), x.id());
  EXPECT_FALSE(vars.next().has_value());
  // A −0.0 constant gives no walked term and degree 0.
  Expression zero = Expression::constant(env, -0.0);
  EXPECT_TRUE(items_of(zero).empty());
  EXPECT_EQ(zero.degree(), 0u);
}

// The higher-order part counts when any coefficient is non-zero, not when
// their sum is.
TEST_F(ExpressionTest, DegreeCountsAnyNonZeroHigherOrderCoefficient) {
  VarRef a = env.add_variable("a", Vtype::Binary, LazyBounds::absent());
  VarRef b = env.add_variable("b", Vtype::Binary, LazyBounds::absent());
  VarRef c = env.add_variable("c", Vtype::Binary, LazyBounds::absent());
  // The two cubic terms have coefficients 1 and −1, which sum to zero, yet the degree stays 3.
  Expression xyz = x.mul_var(y);
  xyz.mul_assign_var(z);
  Expression abc = a.mul_var(b);
  abc.mul_assign_var(c);
  Expression diff = xyz.sub(abc);  // x·y·z − a·b·c
  EXPECT_EQ(diff.degree(), 3u);
  EXPECT_TRUE(diff.has_higher_order());
  EXPECT_FALSE(diff.is_constant());

  Expression zeros(env);
  const VarId k1[] = {0, 1, 2};
  // A zero coefficient on a new key leaves the part without terms, so it adds nothing to the
  // degree.
  zeros.add_higher_order(k1, 0.0);
  EXPECT_FALSE(zeros.has_higher_order());
  EXPECT_EQ(zeros.degree(), 0u);
  zeros.add_quadratic(x.id(), y.id(), 1.0);
  EXPECT_EQ(zeros.degree(), 2u);
  const VarId k2[] = {0, 1, 2, 3};
  // NaN counts as non-zero, which lifts the degree to the length of this four-id key.
  zeros.add_higher_order(k2, kNan);
  EXPECT_TRUE(zeros.has_higher_order());
  EXPECT_EQ(zeros.degree(), 4u);
  // A cancelled entry still counts for the length of the longest key.
  Expression mixed(env);
  const VarId k3[] = {0, 1, 2, 3, 4};
  mixed.add_higher_order(k3, 0.0);
  // Once one entry is non-zero, the degree is the longest key held, including the zero entry with
  // five ids.
  mixed.add_higher_order(k1, 1.0);
  EXPECT_EQ(mixed.degree(), 5u);
}

TEST_F(ExpressionTest, TermWalkOrderAndVariables) {
  // In the walk, linear terms come first in ascending id order, then non-zero pairs, then
  // higher-order keys in sorted order, and the constant last.
  Expression e = Expression::constant(env, 4.0);
  e.add_linear(r.id(), 1.0);
  e.add_linear(x.id(), 2.0);
  e.add_quadratic(z.id(), x.id(), 3.0);
  // This stored zero pair is not walked as a term, but its variable y is still listed by
  // `expression_var_ids`.
  e.add_quadratic(y.id(), y.id(), 0.0);
  const VarId k1[] = {z.id(), y.id(), x.id()};
  const VarId k2[] = {s.id(), x.id(), x.id()};
  e.add_higher_order(k1, 5.0);
  e.add_higher_order(k2, kNan);
  auto items = items_of(e);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].first, (std::vector<VarId>{x.id()}));
  EXPECT_EQ(items[1].first, (std::vector<VarId>{r.id()}));
  EXPECT_EQ(items[2].first, (std::vector<VarId>{x.id(), z.id()}));
  EXPECT_EQ(items[3].first, (std::vector<VarId>{0, 0, 3}));
  EXPECT_TRUE(std::isnan(items[3].second));
  EXPECT_EQ(items[4].first, (std::vector<VarId>{0, 1, 2}));
  EXPECT_EQ(items[5].first, std::vector<VarId>{});
  EXPECT_EQ(items[5].second, 4.0);
  // Variables are listed in order of first appearance over all stored entries, zero ones included:
  // x, r, then z from the pair (x, z), y from (y, y), and s from {0, 0, 3}.
  EXPECT_EQ(expression_var_ids(e), (std::vector<VarId>{0, 4, 2, 1, 3}));
  ExpressionTermIter it(e);
  auto first = it.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->variables.at(0).name(), "x");
  std::vector<Vtype> types;
  ExpressionVtypes vt(e);
  while (auto t = vt.next()) types.push_back(*t);
  // Each type is listed once, in the order it first appears in that variable walk.
  EXPECT_EQ(types, (std::vector<Vtype>{Vtype::Binary, Vtype::Real, Vtype::Integer, Vtype::Spin}));
  ASSERT_TRUE(e.quadratic());
  // Row 0 belongs to x and holds only its pair with z.
  QuadraticTermIter qi(e, e.quadratic()->rows()[0]);
  auto q0 = qi.next();
  ASSERT_TRUE(q0.has_value());
  EXPECT_EQ(q0->coefficient, 3.0);
  EXPECT_FALSE(qi.next().has_value());
  // Higher-order terms are walked in key order, so the NaN under {0, 0, 3} precedes 5.0 under {0,
  // 1, 2}.
  HigherOrderTermIter hi(e);
  EXPECT_TRUE(std::isnan(hi.next()->coefficient));
  EXPECT_EQ(hi.next()->coefficient, 5.0);
  EXPECT_FALSE(hi.next().has_value());
}

TEST_F(ExpressionTest, InvertedBinaryIsNotCounted) {
  // The inverted variable has its own id, but only x and y are reported as variables.
  VarRef nx = x.invert();
  Expression e = nx.to_expression();
  e.add_quadratic(x.id(), y.id(), 1.0);
  EXPECT_EQ(e.num_variables(), 2u);
  std::vector<VarId> ids;
  ExpressionVariableIter it(e);
  while (auto v = it.next()) ids.push_back(v->id());
  EXPECT_EQ(ids, (std::vector<VarId>{x.id(), y.id()}));
}

TEST_F(ExpressionTest, RemovedVariableIsReportedNotFaulted) {
  // Once z is removed, anything that resolves variables through the environment raises a model
  // error naming the missing id.
  Expression e = z.to_expression();
  env.write()->remove_variable(z.id());
  const std::string msg = "variable does not exist: " + std::to_string(z.id());
  expect_model_error([&] { e.num_variables(); }, msg);
  expect_model_error([&] { ExpressionVariableIter(e).next(); }, msg);
  expect_model_error([&] { e.mul_assign_var(x); }, msg);
  expect_model_error([&] { Expression f = e; f.mul_assign(e); }, msg);
  EXPECT_EQ(e.degree(), 1u);  // id-only operations do not notice
  EXPECT_EQ(items_of(e).size(), 1u);
}

TEST_F(ExpressionTest, IsEqual) {
  Expression a = x.to_expression();
  // `is_equal` compares offsets too: 1.0 and 2.0 differ until the second is brought down to 1.0.
  a.add_offset(1.0);
  Expression b = x.to_expression();
  b.add_offset(2.0);
  EXPECT_FALSE(a.is_equal(b));
  b.add_offset(-1.0);
  EXPECT_TRUE(a.is_equal(b));

  ArcEnv other;
  // An expression over another environment is never `is_equal`, but `equal_contents` matches it by
  // variable name.
  other.add_variable("x", Vtype::Binary, LazyBounds::absent());
  Expression c = other.get_variable("x").to_expression();
  c.add_offset(1.0);
  EXPECT_FALSE(a.is_equal(c));
  EXPECT_TRUE(a.equal_contents(c));

  Expression q = x.mul_var(z);
  // Scaling by zero leaves the quadratic part present but empty, which `is_equal` separates from
  // an absent part.
  q.scale_assign(0.0);
  Expression plain(env);
  EXPECT_FALSE(q.is_equal(plain));  // present-but-empty differs from absent
  EXPECT_TRUE(q.equal_contents(plain));

  Expression n = x.mul_f64(kNan);
  EXPECT_FALSE(n.is_equal(n));

  // A stored 0.0 matters for the linear part.
  Expression zero = x.sub_var(x);
  EXPECT_FALSE(zero.is_equal(Expression(env)));
  // Pairs compare through lookups.
  Expression p(env), p2(env);
  p.add_quadratic(x.id(), y.id(), 1.0);
  p2.add_quadratic(y.id(), x.id(), 1.0);
  EXPECT_TRUE(p.is_equal(p2));
}

TEST_F(ExpressionTest, EqualContentsBothWays) {
  // Checking both directions catches the extra y in `rhs` whichever side is asked.
  Expression lhs = x.to_expression();
  Expression rhs = x.add_var(y);
  EXPECT_FALSE(lhs.equal_contents(rhs));
  EXPECT_FALSE(rhs.equal_contents(lhs));
  ArcEnv other;
  VarRef ox = other.add_variable("x", Vtype::Binary, LazyBounds::absent());
  Expression a = x.mul_f64(2.0);
  a.add_offset(3.0);
  Expression b = ox.mul_f64(2.0);
  b.add_offset(3.0);
  EXPECT_TRUE(a.equal_contents(b));
  b.add_offset(1.0);
  EXPECT_FALSE(a.equal_contents(b));
  Expression only_y = y.to_expression();
  // `ox` lives in an environment that holds only x, so y finds no match there.
  EXPECT_FALSE(only_y.equal_contents(ox.to_expression()));  // missing name
}

// Within one environment equal_contents compares ids; across a deep copy it
// compares names. Both readings agree on every pair.
TEST_F(ExpressionTest, EqualContentsAgreesWithinAndAcrossEnvironments) {
  // Ids 0, 1 and 2 are x, y and z in both the fixture environment and its deep copy.
  const auto build = [](const ArcEnv& e, int shape) {
    Expression out(e);
    const VarId a = 0, b = 1, c = 2;
    switch (shape) {
      case 0:
        break;
      case 1:
        out.add_linear(a, 1.5);
        break;
      case 2:
        out.add_linear(a, 1.5);
        out.add_linear(b, 0.0);  // a stored zero is no term
        break;
      case 3:
        out.add_linear(a, 1.5);
        out.add_offset(2.0);
        break;
      case 4:
        out.add_linear(a, kNan);
        break;
      case 5:
        out.add_quadratic(a, b, 2.0);
        break;
      case 6:
        out.add_quadratic(b, a, 2.0);
        out.add_quadratic(a, c, -0.0);
        break;
      case 7:
        out.add_higher_order(std::vector<VarId>{a, b, c}, 4.0);
        break;
      default:
        out.add_linear(c, 1.5);
        out.add_quadratic(a, b, 2.0);
        out.add_higher_order(std::vector<VarId>{c, b, a}, 4.0);
    }
    return out;
  };
  // The deep copy is a different environment, so comparing against it goes by names, while
  // comparing within `env` goes by ids.
  const ArcEnv copy = env.deep_clone();
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) {
      const bool within = build(env, i).equal_contents(build(env, j));
      const bool across = build(env, i).equal_contents(build(copy, j));
      EXPECT_EQ(within, across) << i << " " << j;
      // Equal pairs are the same shape except shape 4, since NaN never equals itself; shapes 1 and
      // 2, because `equal_contents` ignores a stored linear zero; and shapes 5 and 6, where the
      // pair order does not matter and the −0.0 pair is ignored.
      EXPECT_EQ(within, (i == j && i != 4) || (i <= 2 && j <= 2 && (i == 0) == (j == 0)) ||
                            (std::min(i, j) == 5 && std::max(i, j) == 6))
          << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace qvm
