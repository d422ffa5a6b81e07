/*
 * Checks the statistics computed over a Solution's rows: the best feasible rows, conditional value
 * at risk, the count-weighted expectation, the feasibility ratio, the exponentially weighted mean
 * and the constraint reported by highest_constraint_violation. Each test builds its input with
 * with_values. That helper stores one integer column k holding 0, 1, 2, … so the rows stay
 * distinct, and it writes the same numbers as objective values and as raw energies, so
 * ValueSource::Obj and ValueSource::Raw read equal data. Errors are checked through
 * expect_model_error against their exact message text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/solution.hpp"
#include "core/solution_stats.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One integer column of distinct rows, with objective values (also the raw
// energies), counts and optional feasibility.
Solution with_values(const std::vector<double>& values, std::vector<std::uint64_t> counts = {},
                     std::optional<std::vector<bool>> feasible = std::nullopt, Sense sense = Sense::Min) {
  Solution s(sense);
  // Empty counts mean one sample per row, so the count list always matches the row count.
  if (counts.empty()) counts.assign(values.size(), 1);
  s.set_counts(std::move(counts));
  std::vector<double> k;
  for (std::size_t i = 0; i < values.size(); ++i) k.push_back(static_cast<double>(i));
  s.add_integer_column("k", k, std::nullopt);
  s.set_obj_values(values);
  s.set_raw_energies(values);
  // A nullopt here leaves the flags unset: best_rows then gives nullopt and feasibility_ratio
  // raises an error.
  s.set_feasible(std::move(feasible));
  return s;
}

TEST(SolutionBest, Table) {
  struct Case {
    std::vector<double> values;
    std::vector<bool> feasible;
    Sense sense;
    std::optional<std::vector<std::size_t>> rows;
  };
  // next is the double just above 1.0; the first case expects it to tie with 1.0, so rows 1 and 2
  // are both best under Min.
  const double next = std::nextafter(1.0, 2.0);
  // Row 0 holds 3.0 and wins under Max. In the third case row 1 is infeasible, which leaves row 2
  // alone, and with no feasible row the result is nullopt. -inf ties with -inf, NaN ranks highest
  // under Max, and -0.0 ties with 0.0.
  const std::vector<Case> cases = {
      {{3.0, 1.0, next, 2.0}, {true, true, true, true}, Sense::Min, std::vector<std::size_t>{1, 2}},
      {{3.0, 1.0, next, 2.0}, {true, true, true, true}, Sense::Max, std::vector<std::size_t>{0}},
      {{3.0, 1.0, next, 2.0}, {true, false, true, true}, Sense::Min, std::vector<std::size_t>{2}},
      {{3.0, 1.0}, {false, false}, Sense::Min, std::nullopt},
      {{-kInf, 5.0, -kInf}, {true, true, true}, Sense::Min, std::vector<std::size_t>{0, 2}},
      {{kNaN, 5.0}, {true, true}, Sense::Max, std::vector<std::size_t>{0}},
      {{-0.0, 0.0}, {true, true}, Sense::Min, std::vector<std::size_t>{0, 1}},
  };
  for (const Case& c : cases) {
    const Solution s = with_values(c.values, {}, c.feasible, c.sense);
    EXPECT_EQ(best_rows(s), c.rows);
    // best_row must be the first of the best rows, or nullopt when there are none.
    EXPECT_EQ(best_row(s), c.rows ? std::optional<std::size_t>(c.rows->front()) : std::nullopt);
  }
  EXPECT_FALSE(best_rows(with_values({1.0})).has_value());  // no feasibility flags
}

TEST(SolutionStatistics, ConditionalValueAtRisk) {
  // The counts are 9, 1, 1, 1, yet alpha 1.0 gives 2.5, the plain mean of 1, 2, 3, 4, so counts do
  // not weight the tail. Alpha 0.25 keeps 0.25 × 4 = 1 row, the lowest value 1. Alpha 0.3 gives
  // 1.2, which keeps two rows, and the mean of 1 and 2 is 1.5.
  const Solution s = with_values({4, 1, 3, 2}, {9, 1, 1, 1});
  EXPECT_EQ(conditional_value_at_risk(s, 1.0, ValueSource::Obj), 2.5);
  EXPECT_EQ(conditional_value_at_risk(s, 0.25, ValueSource::Obj), 1.0);
  EXPECT_EQ(conditional_value_at_risk(s, 0.3, ValueSource::Raw), 1.5);
  expect_model_error([&] { conditional_value_at_risk(s, 0.0, ValueSource::Obj); },
                     "error during computation: alpha not in (0, 1], is 0");
  expect_model_error([&] { conditional_value_at_risk(s, kNaN, ValueSource::Obj); },
                     "error during computation: alpha not in (0, 1], is NaN");
  // A default Solution has neither field evaluated, so Raw raises an error, while an objective
  // list that is set but empty yields NaN.
  Solution bare;
  expect_model_error([&] { conditional_value_at_risk(bare, 0.5, ValueSource::Raw); },
                     "error during computation: Field 'raw_energies' not evaluated.");
  bare.set_obj_values(std::vector<double>{});
  EXPECT_TRUE(std::isnan(conditional_value_at_risk(bare, 0.5, ValueSource::Obj)));
  // The total order places -inf first and NaN last.
  EXPECT_EQ(conditional_value_at_risk(with_values({kNaN, -kInf, 1.0}), 0.3, ValueSource::Obj), -kInf);
}

TEST(SolutionStatistics, MeansAndRatio) {
  // Counts weight the mean: (2 × 1 + 4 × 3) / 4 = 3.5. The one feasible row carries 1 of 4
  // samples, which gives 0.25.
  const Solution s = with_values({2.0, 4.0}, {1, 3}, std::vector<bool>{true, false});
  EXPECT_EQ(expectation_value(s, ValueSource::Obj), 3.5);
  EXPECT_EQ(feasibility_ratio(s), 0.25);
  // The counts sum past 64 bits.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  // Two counts of 2^63 sum to 2^64, yet the ratio still comes out as exactly 0.5.
  EXPECT_EQ(feasibility_ratio(with_values({2.0, 4.0}, {kHalf, kHalf}, std::vector<bool>{true, false})), 0.5);
  // Beta 0 gives each row the weight count × 1, so the result equals the expectation 3.5.
  EXPECT_EQ(temperature_weighted(s, 0.0, ValueSource::Obj), 3.5);
  expect_model_error([&] { temperature_weighted(s, -1.0, ValueSource::Obj); },
                     "error during computation: beta needs to be >= 0, is -1");
  expect_model_error([&] { feasibility_ratio(with_values({1.0})); },
                     "error during computation: feasible is not set.");
}

TEST(SolutionStatistics, TemperatureWeightedShiftsOnlyWhenNeeded) {
  // Plain: bit for bit the formula.
  const Solution plain = with_values({0.5, 1.5}, {2, 1});
  // Each weight is count × exp(−beta × value); EXPECT_EQ demands the unshifted formula exactly
  // when nothing overflows.
  const double w0 = 2.0 * std::exp(0.5 * -0.7);
  const double w1 = 1.0 * std::exp(1.5 * -0.7);
  EXPECT_EQ(temperature_weighted(plain, 0.7, ValueSource::Obj), (0.5 * w0 + 1.5 * w1) / (w0 + w1));
  // exp(1000) overflows and exp(-1000) underflows: both shifted to finite results.
  const double e = std::exp(-1.0);
  EXPECT_NEAR(temperature_weighted(with_values({-1000.0, -999.0}), 1.0, ValueSource::Obj),
              (-1000.0 - 999.0 * e) / (1.0 + e), 1e-9);
  EXPECT_NEAR(temperature_weighted(with_values({1000.0, 1001.0}), 1.0, ValueSource::Obj),
              (1000.0 + 1001.0 * e) / (1.0 + e), 1e-9);
}

TEST(SolutionStatistics, HighestConstraintViolation) {
  // Row 2 carries 50 of the 52 samples, and each constraint gets one flag per row.
  Solution s = with_values({1, 2, 3}, {1, 1, 50});
  s.set_constraint_flags("c0", {false, false, true});
  s.set_constraint_flags("c1", {true, true, false});
  EXPECT_EQ(highest_constraint_violation(s), "c0");
  // A solution without constraint flags raises an error rather than returning a name.
  expect_model_error([&] { highest_constraint_violation(with_values({1.0})); },
                     "error during computation: constraints is not set.");
}

}  // namespace
}  // namespace qvm
