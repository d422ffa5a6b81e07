/*
 * Tests Solution's row operations: masking rows with filter, merging duplicate rows with
 * aggregate, joining solutions with merge and from_many, and drawing random solutions. It also
 * tests the row-grouping functions first_occurrences and row_hashes. The helpers binary_xy and
 * column build and read two binary columns x and y. Across the tests every per-sample vector,
 * meaning counts, energies, objective values and flags, must keep one entry per row after each
 * operation. Row equality follows each value's text, so 0.0 and -0.0 stay apart while NaNs of
 * either sign group together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "core/row_groups.hpp"
#include "core/solution.hpp"
#include "core/solution_filter.hpp"
#include "core/solution_random.hpp"
#include "core_test_util.hpp"
#include "error/model_error.hpp"
#include "util/chacha.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::expect_model_error;

// A solution over binary columns x and y with the given rows and counts.
Solution binary_xy(const std::vector<std::pair<double, double>>& rows, std::vector<std::uint64_t> counts) {
  // Counts are set first, then x and y are filled from the pairs in row order.
  Solution s;
  s.set_counts(std::move(counts));
  std::vector<double> x, y;
  for (auto [a, b] : rows) {
    x.push_back(a);
    y.push_back(b);
  }
  s.add_binary_column("x", x, std::nullopt);
  s.add_binary_column("y", y, std::nullopt);
  return s;
}

// Copies a column's values out; at throws if the name is absent.
std::vector<double> column(const Solution& s, const std::string& name) {
  return s.samples().at(name).values().to_vector();
}

TEST(SolutionFilter, KeepsMaskedRowsEverywhere) {
  Solution s = binary_xy({{1, 0}, {0, 1}, {1, 1}}, {1, 2, 3});
  s.set_raw_energies(std::vector<double>{0.1, 0.2, 0.3});
  s.set_feasible(Solution::FlagVec{true, false, true});
  s.set_constraint_flags("c0", {false, true, true});
  s.set_variable_bound_flags("x", {true, true, false});
  s.set_timing(Timing{Instant{1, 0}, Instant{2, 0}, 0.5});
  s.set_sense(Sense::Max);

  // Keeps rows 0 and 2, giving counts {1, 3} and energies {0.1, 0.3}; absent objective values stay
  // absent, and timing and sense are copied.
  const Solution f = s.filter({true, false, true});
  EXPECT_EQ(column(f, "x"), (std::vector<double>{1, 1}));
  EXPECT_EQ(column(f, "y"), (std::vector<double>{0, 1}));
  EXPECT_EQ(f.counts(), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(f.raw_energies(), (std::vector<double>{0.1, 0.3}));
  EXPECT_FALSE(f.obj_values().has_value());
  EXPECT_EQ(f.feasible(), (Solution::FlagVec{true, true}));
  EXPECT_EQ(f.constraints().at("c0"), (Solution::FlagVec{false, true}));
  EXPECT_EQ(f.variable_bounds().at("x"), (Solution::FlagVec{true, false}));
  EXPECT_TRUE(Timing::eq(*f.timing(), *s.timing()));
  EXPECT_EQ(f.sense(), Sense::Max);
  // The feasibility as the mask.
  const Solution feasible = filter_feasible(s);
  EXPECT_EQ(column(feasible, "y"), column(f, "y"));
  EXPECT_EQ(feasible.counts(), f.counts());
  // A solution never evaluated has no feasibility flags to use as a mask.
  expect_model_error([] { filter_feasible(binary_xy({{1, 0}}, {1})); },
                     "error during computation: no feasible information on solution, evaluate first.");

  // An all-false mask keeps every column but no rows.
  const Solution none = s.filter({false, false, false});
  EXPECT_EQ(none.column_names(), s.column_names());
  EXPECT_EQ(none.num_samples(), 0u);
  EXPECT_TRUE(none.counts().empty());

  // Masks both shorter and longer than the three rows are refused.
  for (const std::vector<bool>& mask : {std::vector<bool>{true, false}, std::vector<bool>{true, false, true, true}}) {
    expect_model_error([&] { s.filter(mask); },
                       "error during computation: The mask's length does not match the number of samples");
  }
}

TEST(SolutionAggregate, MergesDuplicatesInFirstSeenOrder) {
  Solution s = binary_xy({{1, 0}, {0, 1}, {1, 0}, {1, 0}}, {1, 2, 3, 4});
  s.set_raw_energies(std::vector<double>{-1, -2, -3, -4});
  s.set_constraint_flags("c0", {true, false, false, false});
  s.set_variable_bound_flags("x", {false, true, true, true});
  s.set_feasible(Solution::FlagVec{false, true, true, true});
  // Rows 0, 2 and 3 are (1,0), so their counts add to 1 + 3 + 4 = 8; energies and every flag come
  // from the group's first row, not a combination.
  s.aggregate();
  EXPECT_EQ(column(s, "x"), (std::vector<double>{1, 0}));
  EXPECT_EQ(column(s, "y"), (std::vector<double>{0, 1}));
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{8, 2}));
  EXPECT_EQ(s.raw_energies(), (std::vector<double>{-1, -2}));
  EXPECT_EQ(s.constraints().at("c0"), (Solution::FlagVec{true, false}));
  EXPECT_EQ(s.variable_bounds().at("x"), (Solution::FlagVec{false, true}));
  EXPECT_EQ(s.feasible(), (Solution::FlagVec{false, true}));
}

// A distinct first row with count 7 is followed by identical rows whose counts must be summed
// without passing the uint64 maximum.
TEST(SolutionAggregate, SummedCountsNeverWrap) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::uint64_t> counts;  // of identical rows, after one distinct row
    std::optional<std::uint64_t> merged;
  };
  const std::vector<Case> cases = {
      {{kMax, 0}, kMax},
      {{kMax - 1, 1}, kMax},
      {{kMax / 2, kMax / 2, 1}, kMax},
      {{kMax, kMax}, std::nullopt},
      {{kMax, 1}, std::nullopt},
      {{kMax / 2, kMax / 2, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<double, double>> rows = {{0, 0}};
    std::vector<std::uint64_t> counts = {7};
    for (std::uint64_t n : c.counts) {
      rows.push_back({1, 0});
      counts.push_back(n);
    }
    Solution s = binary_xy(rows, counts);
    s.set_raw_energies(std::vector<double>(rows.size(), 1.0));
    if (c.merged) {
      s.aggregate();
      EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{7, *c.merged}));
    } else {
      // Refused before anything changes.
      expect_model_error([&] { s.aggregate(); }, "error during computation: merged counts exceed 18446744073709551615.");
      EXPECT_EQ(s.counts(), counts);
      EXPECT_EQ(s.num_samples(), rows.size());
      EXPECT_EQ(s.raw_energies()->size(), rows.size());
    }
  }
}

TEST(SolutionAggregate, EqualityFollowsValueTexts) {
  Solution s;
  s.set_counts({1, 1, 1, 1, 1});
  const double other_nan = -std::numeric_limits<double>::quiet_NaN();
  // Row 0 and row 4 (0.0) merge to count 2, -0.0 stays alone, and the two NaNs of opposite sign
  // merge to count 2.
  s.add_real_column("r", {0.0, -0.0, kNaN, other_nan, 0.0});
  s.aggregate();
  ASSERT_EQ(s.num_samples(), 3u);
  // Groups keep first-seen order: 0.0, then -0.0, then NaN.
  EXPECT_FALSE(std::signbit(column(s, "r")[0]));
  EXPECT_TRUE(std::signbit(column(s, "r")[1]));
  EXPECT_TRUE(std::isnan(column(s, "r")[2]));
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{2, 1, 2}));

  // Rows that differ only in a later column stay apart; without columns
  // nothing happens.
  Solution t = binary_xy({{1, 0}, {1, 1}, {1, 0}}, {1, 1, 1});
  // x is 1 in all rows, but y separates row 1, giving counts {2, 1}.
  t.aggregate();
  EXPECT_EQ(t.counts(), (std::vector<std::uint64_t>{2, 1}));
  Solution bare;
  bare.set_counts({1, 1});
  // With no columns the two rows stay separate rather than merging.
  bare.aggregate();
  EXPECT_EQ(bare.counts().size(), 2u);
}

TEST(SolutionAggregate, ManyRowsAgreeWithPairwiseDefinition) {
  // 2000 rows over 3 columns with many repeats: every surviving row is
  // distinct and the counts add up.
  Solution s;
  const std::size_t n = 2000;
  s.set_counts(std::vector<std::uint64_t>(n, 1));
  std::vector<double> a(n), b(n), c(n);
  for (std::size_t i = 0; i < n; ++i) {
    // 7, 5 and 3 are pairwise coprime and 2000 exceeds 105, so every residue combination appears;
    // c takes two values, leaving 7 · 5 · 2 = 70 distinct rows.
    a[i] = static_cast<double>(i % 7);
    b[i] = static_cast<double>((i * 13) % 5);
    c[i] = (i % 3 == 0) ? 0.25 : -0.25;
  }
  s.add_integer_column("a", a, std::nullopt);
  s.add_integer_column("b", b, std::nullopt);
  s.add_real_column("c", c);
  s.aggregate();
  std::set<std::tuple<double, double, double>> seen;
  std::uint64_t total = 0;
  for (std::size_t r = 0; r < s.num_samples(); ++r) {
    EXPECT_TRUE(seen.emplace(column(s, "a")[r], column(s, "b")[r], column(s, "c")[r]).second);
    total += s.counts()[r];
  }
  EXPECT_EQ(total, n);
  EXPECT_EQ(s.num_samples(), 7u * 5u * 2u);
  // First-seen order: row 0 of the input comes first.
  EXPECT_EQ(column(s, "a")[0], 0.0);
  EXPECT_EQ(column(s, "a")[1], 1.0);
}

TEST(SolutionConcat, AppendsByNameAndAggregates) {
  Solution a = binary_xy({{1, 0}}, {1});
  Solution b;
  b.set_counts({2, 5});
  b.add_binary_column("y", std::vector<double>{0, 1}, std::nullopt);  // y before x
  b.add_binary_column("x", std::vector<double>{1, 1}, std::nullopt);
  const Solution inputs[] = {std::move(a), std::move(b)};
  // Columns are matched by name despite b's order, and rows are concatenated without aggregation:
  // counts {1, 2, 5}.
  const Solution merged = Solution::merge(inputs);
  EXPECT_EQ(column(merged, "x"), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(column(merged, "y"), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(merged.counts(), (std::vector<std::uint64_t>{1, 2, 5}));

  // from_many also aggregates: (1,0) gathers 1 + 2 = 3 and (1,1) keeps 5.
  const Solution many = Solution::from_many(inputs);
  EXPECT_EQ(column(many, "y"), (std::vector<double>{0, 1}));
  EXPECT_EQ(many.counts(), (std::vector<std::uint64_t>{3, 5}));

  // No inputs give an empty solution with the default Min sense and no timing.
  const Solution none = Solution::from_many({});
  EXPECT_EQ(none.num_columns(), 0u);
  EXPECT_TRUE(none.counts().empty());
  EXPECT_FALSE(none.timing().has_value());
  EXPECT_EQ(none.sense(), Sense::Min);
}

TEST(SolutionConcat, SingleInputGivesAggregatedCopy) {
  const Solution inputs[] = {binary_xy({{1, 0}, {1, 0}}, {1, 1})};
  const Solution one = Solution::from_many(inputs);
  EXPECT_EQ(one.counts(), (std::vector<std::uint64_t>{2}));
  // The result is a separate aggregated copy; the two input rows remain.
  EXPECT_EQ(inputs[0].counts().size(), 2u);  // the input is untouched
}

TEST(SolutionConcat, Errors) {
  Solution max = binary_xy({{1, 0}}, {1});
  max.set_sense(Sense::Max);
  Solution only_x;
  only_x.set_counts({1});
  only_x.add_binary_column("x", std::vector<double>{1}, std::nullopt);
  Solution int_x;
  int_x.set_counts({1});
  int_x.add_integer_column("x", std::vector<double>{1}, std::nullopt);
  int_x.add_binary_column("y", std::vector<double>{1}, std::nullopt);
  Solution real_y_empty;
  real_y_empty.add_binary_column("x", std::span<const double>(), std::nullopt);
  real_y_empty.add_real_column("y", {});

  // Clones, so base can be reused across the calls that consume the vector.
  auto pair = [](const Solution& a, const Solution& b) {
    std::vector<Solution> v;
    v.push_back(a.clone());
    v.push_back(b.clone());
    return v;
  };
  const Solution base = binary_xy({{1, 0}}, {1});
  expect_model_error([&] { Solution::merge(pair(base, max)); },
                     "unsupported operation: solutions with different sense cannot be merged.");
  expect_model_error([&] { Solution::merge(pair(base, only_x)); },
                     "unsupported operation: solutions with different variables cannot be merged.");
  // x is integer in one input and binary in the other; the error names the conflicting kind.
  expect_model_error([&] { Solution::merge(pair(base, int_x)); }, "invalid data type: integer");
  // An input with zero rows and a real y still merges, and y keeps the first input's binary kind.
  const Solution ok = Solution::merge(pair(base, real_y_empty));
  EXPECT_EQ(ok.samples().at("y").kind(), SampleKind::Binary);
  EXPECT_EQ(ok.num_samples(), 1u);
}

// Flags, energies and values that only some inputs carry are dropped, so
// every per-sample vector keeps one entry per sample.
TEST(SolutionConcat, PartialDataIsDroppedNotLeftShort) {
  Solution a = binary_xy({{1, 0}, {0, 0}}, {1, 1});
  a.set_raw_energies(std::vector<double>{1, 2});
  a.set_obj_values(std::vector<double>{3, 4});
  a.set_feasible(Solution::FlagVec{true, true});
  a.set_constraint_flags("c0", {true, false});
  a.set_constraint_flags("c1", {true, true});
  a.set_variable_bound_flags("x", {true, true});
  a.set_timing(Timing{Instant{10, 0}, Instant{20, 0}, 1.5});

  Solution b = binary_xy({{0, 1}}, {1});
  b.set_obj_values(std::vector<double>{5});
  b.set_constraint_flags("c1", {false});
  b.set_constraint_flags("c9", {true});
  b.set_variable_bound_flags("y", {true});
  b.set_timing(Timing{Instant{5, 0}, Instant{15, 0}, std::nullopt});

  std::vector<Solution> inputs;
  inputs.push_back(a.clone());
  inputs.push_back(b.clone());
  // Raw energies and feasibility are only in a and are dropped; objective values are in both and
  // concatenate to {3, 4, 5}.
  const Solution m = Solution::merge(inputs);
  EXPECT_EQ(m.num_samples(), 3u);
  EXPECT_FALSE(m.raw_energies().has_value());
  EXPECT_EQ(m.obj_values(), (std::vector<double>{3, 4, 5}));
  EXPECT_FALSE(m.feasible().has_value());
  ASSERT_EQ(m.constraints().size(), 1u);
  // Only c1 is in both inputs; c0 and c9 are dropped, as are the bound flags for x and y, which
  // each appear in one input only.
  EXPECT_EQ(m.constraints().at("c1"), (Solution::FlagVec{true, true, false}));
  EXPECT_TRUE(m.variable_bounds().empty());
  // Start is the earlier 5, end the later 20, and the 1.5 qpu value survives although b has none.
  EXPECT_TRUE(Timing::eq(*m.timing(), Timing{Instant{5, 0}, Instant{20, 0}, 1.5}));

  // A later input without timing removes it; a later one cannot bring it back.
  inputs.clear();
  inputs.push_back(a.clone());
  inputs.push_back(binary_xy({{1, 1}}, {1}));
  inputs.push_back(b.clone());
  EXPECT_FALSE(Solution::merge(inputs).timing().has_value());

  // Every vector of the merged solution has the row count, so it survives
  // filtering and aggregation.
  Solution agg = Solution::merge(inputs);
  agg.aggregate();
  // Aggregation compacts every surviving vector, so each must have had the full row count
  // beforehand.
  for (const auto& [name, flags] : agg.constraints()) EXPECT_EQ(flags.size(), agg.num_rows());
}

// Binary variables named x0 to x(k-1), with no bounds.
std::vector<RandomVariable> xs_binary(std::size_t k) {
  std::vector<RandomVariable> vars;
  for (std::size_t i = 0; i < k; ++i) {
    std::string name = "x";
    name += std::to_string(i);
    vars.push_back({std::move(name), SampleKind::Binary, {}, {}});
  }
  return vars;
}

TEST(SolutionRandom, SameSeedSameSolution) {
  const std::vector<RandomVariable> vars = {
      {"b", SampleKind::Binary, {}, {}},
      {"s", SampleKind::Spin, {}, {}},
      {"i", SampleKind::Integer, 2.0, 4.0},
      {"r", SampleKind::Real, -1.0, 1.0},
  };
  // The same seed must reproduce columns and counts exactly; the sense is stored as given.
  const Solution a = random_solution(vars, 50, 42, Sense::Max);
  const Solution b = random_solution(vars, 50, 42, Sense::Max);
  EXPECT_EQ(a.column_names(), (std::vector<std::string>{"b", "s", "i", "r"}));
  for (const auto& name : a.column_names()) EXPECT_EQ(column(a, name), column(b, name));
  EXPECT_EQ(a.counts(), b.counts());
  EXPECT_EQ(a.sense(), Sense::Max);
  ASSERT_TRUE(a.timing().has_value());
  // Random solutions carry a timing without a qpu part, and elapsed must still work.
  EXPECT_FALSE(a.timing()->qpu.has_value());
  EXPECT_NO_THROW(a.timing()->elapsed());

  // Unseeded runs draw from different streams, so 50 real draws in [-1, 1] differ.
  const Solution c = random_solution(vars, 50, std::nullopt, Sense::Min);
  const Solution d = random_solution(vars, 50, std::nullopt, Sense::Min);
  EXPECT_NE(column(c, "r"), column(d, "r"));

  // Integer bounds are inclusive at both ends: 2, 3 and 4.
  for (double v : column(a, "i")) EXPECT_TRUE(v == 2.0 || v == 3.0 || v == 4.0);
  for (double v : column(a, "r")) EXPECT_TRUE(v >= -1.0 && v <= 1.0);
}

TEST(SolutionRandom, BinaryFromTopBitOfTheStream) {
  // Seed 0 starts with the words cd2c6f7f bb2a3fb2 8e27697b c6017c94: all
  // with the top bit set, so the first four binary samples are 1.
  const std::vector<RandomVariable> one = {{"x", SampleKind::Binary, {}, {}}};
  Solution s = random_solution(one, 4, 0, Sense::Min);
  // The four identical draws are aggregated into one row with count 4.
  EXPECT_EQ(column(s, "x"), (std::vector<double>{1}));
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{4}));
}

TEST(SolutionRandom, AggregatedCountsAddUp) {
  const std::vector<RandomVariable> vars = {{"b", SampleKind::Binary, {}, {}},
                                            {"s", SampleKind::Spin, {}, {}}};
  const Solution s = random_solution(vars, 1000, 1, Sense::Min);
  // Two two-valued columns allow at most four distinct rows, and their counts must still sum to
  // the 1000 draws.
  EXPECT_LE(s.num_samples(), 4u);
  std::uint64_t total = 0;
  for (auto c : s.counts()) total += c;
  EXPECT_EQ(total, 1000u);
  for (double v : column(s, "b")) EXPECT_TRUE(v == 0.0 || v == 1.0);
  for (double v : column(s, "s")) EXPECT_TRUE(v == 1.0 || v == -1.0);
}

TEST(SolutionRandom, BoundsAndErrors) {
  const Solution wide = random_solution(
      std::vector<RandomVariable>{{"i", SampleKind::Integer, 0.0, std::nullopt}}, 100, 3, Sense::Min);
  // With only a lower bound, integer values stay below 2^63.
  for (double v : column(wide, "i")) EXPECT_TRUE(v >= 0.0 && v < 9223372036854775808.0);
  const Solution whole_range =
      random_solution(std::vector<RandomVariable>{{"i", SampleKind::Integer, std::nullopt, std::nullopt}},
                      100, 3, Sense::Min);
  // Without any bounds all 100 rows are kept.
  EXPECT_EQ(whole_range.num_samples(), 100u);

  // Zero samples still create the three columns, with no rows and no counts.
  const Solution zero = random_solution(xs_binary(3), 0, 1, Sense::Min);
  EXPECT_EQ(zero.num_columns(), 3u);
  EXPECT_EQ(zero.num_samples(), 0u);
  EXPECT_TRUE(zero.counts().empty());

  const struct {
    RandomVariable var;
    const char* message;
  } cases[] = {
      {{"r", SampleKind::Real, 0.0, std::nullopt},
       "random sampling failed due to: Non-finite range in uniform distribution"},
      {{"r", SampleKind::Real, 2.0, 1.0},
       "random sampling failed due to: low > high (or equal if exclusive) in uniform distribution"},
      {{"i", SampleKind::Integer, 4.0, 2.0},
       "random sampling failed due to: low > high (or equal if exclusive) in uniform distribution"},
      {{"i", SampleKind::Integer, 0.0, 1e19}, "random sampling failed due to: unexpected bounds."},
      {{"i", SampleKind::Integer, kNaN, 1.0}, "random sampling failed due to: unexpected bounds."},
  };
  for (const auto& c : cases) {
    expect_model_error([&] { random_solution(std::vector<RandomVariable>{c.var}, 5, 1, Sense::Min); },
                       c.message);
  }
}

}  // namespace
}  // namespace qvm

namespace qvm {
namespace {

// The linear-time grouping agrees with comparing every pair of rows by the
// texts of their values, over mixed kinds and more than 64 one-bit columns.
TEST(RowGroups, AgreesWithPairwiseTextComparison) {
  // The 70 one-bit columns exceed 64, so the packed keys need more than one 64-bit word.
  ChaCha12Rng rng = ChaCha12Rng::from_seed(123);
  const std::size_t n = 300;
  std::vector<SampleColumn> columns;
  for (int c = 0; c < 70; ++c) {
    // Mostly constant columns so that rows repeat.
    columns.push_back(SampleColumn::drawn(c % 2 ? SampleKind::Binary : SampleKind::Spin, n, [&] {
      // Only columns 0 to 2 ever flip, each with chance 1/16, so most rows repeat.
      const bool flip = rng.next_u32() % 16 == 0 && c < 3;
      return c % 2 ? (flip ? 1.0 : 0.0) : (flip ? -1.0 : 1.0);
    }));
  }
  // Both zero signs and both NaN signs appear, testing that text decides equality.
  const double reals[] = {0.0, -0.0, kNaN, -kNaN, 0.5};
  columns.push_back(SampleColumn::drawn(SampleKind::Real, n, [&] { return reals[rng.next_u32() % 5]; }));
  columns.push_back(SampleColumn::drawn(SampleKind::Integer, n, [&] { return double(rng.next_u32() % 2); }));

  std::vector<const SampleColumn*> views;
  for (const auto& c : columns) views.push_back(&c);
  // The packed keys, the row hashes, and hashes that all collide (so that
  // grouping falls back on the packed keys) give the same groups.
  const std::vector<std::size_t> first = first_occurrences(views, n);
  EXPECT_EQ(first_occurrences(views, n, row_hashes(views, n)), first);
  EXPECT_EQ(first_occurrences(views, n, std::vector<std::uint64_t>(n, 7)), first);

  // The reference key: every value's text joined, in column order.
  auto row_text = [&](std::size_t r) {
    std::string text;
    for (const auto& c : columns) text += float_to_text(c.values()[r]) + ",";
    return text;
  };
  std::size_t groups = 0;
  // For each row, the reference answer is the first earlier row with the same text, found by a
  // quadratic scan.
  for (std::size_t r = 0; r < n; ++r) {
    std::size_t expected = r;
    for (std::size_t f = 0; f < r; ++f) {
      if (row_text(f) == row_text(r)) {
        expected = f;
        break;
      }
    }
    ASSERT_EQ(first[r], expected) << r;
    groups += first[r] == r;
  }
  // Both bounds matter: some rows must merge and some must stay distinct, or the comparison proves
  // little.
  EXPECT_GT(groups, 10u);
  EXPECT_LT(groups, n);
}

// A column that breaks its kind's value rules still groups exactly: -0.0 in
// a binary column is not 0.0.
TEST(RowGroups, OddValuesStayExact) {
  SampleColumn odd = SampleColumn::exact(SampleKind::Binary, {0.0, 1.0, 0.0});
  // Writes -0.0 into the binary column after construction, so the column no longer keeps its
  // kind's value rules.
  const_cast<double*>(odd.values().data())[2] = -0.0;
  const std::vector<const SampleColumn*> views{&odd};
  // Row 2's -0.0 must not join row 0's 0.0, so every row is its own group on both paths.
  EXPECT_EQ(first_occurrences(views, 3), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(first_occurrences(views, 3, row_hashes(views, 3)), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace qvm
