/*
 * Checks the comparator and sense code tables, the tolerance rule of comparator_satisfied, and the
 * timing types. Timing spans two Instants and yields an elapsed Duration; it can also be compared
 * and merged. Instant converts from epoch seconds. Each test compares results against literal
 * tables, so the rows also pin down rounding, overflow and failure behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/comparator.hpp"
#include "core/sense.hpp"
#include "core/timing.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Comparator, TextsAndCodes) {
  EXPECT_EQ(comparator_text(Comparator::Eq), "==");
  EXPECT_EQ(comparator_text(Comparator::Le), "<=");
  EXPECT_EQ(comparator_text(Comparator::Ge), ">=");
  EXPECT_EQ(comparator_from_code(1), Comparator::Le);
  // A code with no comparator gives nullopt instead of throwing.
  EXPECT_EQ(comparator_from_code(3), std::nullopt);
  EXPECT_EQ(sense_text(Sense::Min), "Minimize");
  EXPECT_EQ(sense_text(Sense::Max), "Maximize");
  EXPECT_EQ(sense_from_code(1), Sense::Max);
  EXPECT_EQ(sense_from_code(2), std::nullopt);
}

// Without tol, a default slack admits a gap of 5e-7 and rejects 2e-6. With tol 0, the slack still
// grows with magnitude: one double spacing (2.22e-16) passes at 1.0 and two fail, the spacing
// doubles at 2.0, and a gap of 16 passes at 1e17. NaN never passes.
TEST(Comparator, SatisfiedWithinSlack) {
  const struct {
    Comparator cmp;
    double lhs, rhs;
    std::optional<double> tol;
    bool holds;
  } cases[] = {
      {Comparator::Eq, 1.0, 1.0000005, std::nullopt, true},
      {Comparator::Eq, 1.0, 1.000002, std::nullopt, false},
      {Comparator::Le, 1.0000005, 1.0, std::nullopt, true},
      {Comparator::Le, 1.00001, 1.0, std::nullopt, false},
      {Comparator::Ge, 1.0, 1.0000005, std::nullopt, true},
      {Comparator::Ge, 0.5, 1.0, 0.6, true},
      {Comparator::Eq, kInf, kInf, std::nullopt, true},
      {Comparator::Le, kInf, 1.0, std::nullopt, false},
      {Comparator::Ge, -kInf, 1.0, 0.9, false},
      {Comparator::Eq, kNaN, kNaN, std::nullopt, false},
      {Comparator::Le, kNaN, 1.0, std::nullopt, false},
      // The float-spacing part of the slack scales with the values.
      {Comparator::Eq, 1e17, 1e17 + 16.0, 0.0, true},
      {Comparator::Eq, 1.0, 1.0 + 2.220446049250313e-16, 0.0, true},
      {Comparator::Eq, 1.0, 1.0 + 4.440892098500626e-16, 0.0, false},
      // Finite values whose difference overflows.
      {Comparator::Eq, 1e308, -1e308, 0.5, false},
      {Comparator::Le, 1.0, 2.0, -0.0, true},
      // A violation exactly equal to the slack holds; one step beyond fails.
      {Comparator::Le, 0.25 + 2.220446049250313e-16, 0.0, 0.25, true},
      {Comparator::Ge, 0.0, 0.25 + 2.220446049250313e-16, 0.25, true},
      {Comparator::Eq, 0.0, -(0.25 + 2.220446049250313e-16), 0.25, true},
      {Comparator::Le, std::nextafter(0.25 + 2.220446049250313e-16, 1.0), 0.0, 0.25, false},
      {Comparator::Eq, 2.0, 2.0 + 2 * 2.220446049250313e-16, 0.0, true},
      {Comparator::Eq, 2.0, 2.0 + 4 * 2.220446049250313e-16, 0.0, false},
  };
  // The bound is inclusive: under tol 0.25, a violation of 0.25 plus one spacing passes and the
  // next double fails. 1e308 against -1e308 overflows and fails even with tol 0.5.
  for (const auto& c : cases) {
    EXPECT_EQ(comparator_satisfied(c.cmp, c.lhs, c.rhs, c.tol), c.holds)
        << comparator_text(c.cmp) << " " << c.lhs << " " << c.rhs;
  }
}

// Tolerance is checked before the comparison, so equal sides still throw for 1.0 itself,
// negatives, infinities and NaN.
TEST(Comparator, InvalidToleranceFailsEvenWhenTheComparisonHolds) {
  for (double tol : {1.0, -0.5, kInf, kNaN, -kInf}) {
    try {
      comparator_satisfied(Comparator::Eq, 1.0, 1.0, tol);
      ADD_FAILURE() << "accepted tol " << tol;
    } catch (const ModelError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidTolerance);
      EXPECT_EQ(e.message(), "invalid tolerance: tol must be in [0.0, 1.0).");
    }
  }
  EXPECT_TRUE(comparator_satisfied(Comparator::Eq, 1.0, 1.0, 0.0));
  EXPECT_TRUE(comparator_satisfied(Comparator::Eq, 1.0, 1.0, 0.999999));
}

// Start and end are given as raw seconds and nanoseconds; QPU time is absent unless passed.
Timing timing(std::int64_t s0, std::uint32_t n0, std::int64_t s1, std::uint32_t n1,
              std::optional<double> qpu = std::nullopt) {
  return Timing{Instant{s0, n0}, Instant{s1, n1}, qpu};
}

// Pre-epoch Instants floor the seconds and keep positive nanos, so {-2, 500000000} is -1.5 s. The
// widest span, INT64_MIN to INT64_MAX, is expected as UINT64_MAX seconds.
TEST(Timing, ElapsedAcrossAndBeforeTheEpoch) {
  const struct {
    Timing t;
    Duration expected;
  } cases[] = {
      {timing(1, 500000000, 3, 250000000), {1, 750000000}},
      {timing(5, 7, 5, 7), {0, 0}},
      {timing(-2, 500000000, 1, 0), {2, 500000000}},  // -1.5 s to 1 s
      {timing(-10, 0, -9, 999999999), {1, 999999999}},
      {timing(INT64_MIN, 0, INT64_MAX, 999999999), {UINT64_MAX, 999999999}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.elapsed(), c.expected);
  EXPECT_DOUBLE_EQ(timing(1, 500000000, 3, 250000000).elapsed().total_seconds(), 1.75);
}

// Backward spans, including one across the epoch and one at both int64 extremes, throw an Internal
// error instead of wrapping.
TEST(Timing, EndBeforeStartFails) {
  for (const Timing& t :
       {timing(5, 1, 5, 0), timing(0, 0, -1, 999999999), timing(INT64_MAX, 0, INT64_MIN, 0)}) {
    try {
      t.elapsed();
      ADD_FAILURE() << "no failure";
    } catch (const ModelError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Internal);
      EXPECT_EQ(e.message(), "internal QuorvelModel error: 'second time provided was later than self'");
    }
  }
}

TEST(Timing, EqualityComparesQpuAsFloats) {
  EXPECT_TRUE(Timing::eq(timing(1, 2, 3, 4), timing(1, 2, 3, 4)));
  EXPECT_TRUE(Timing::eq(timing(1, 2, 3, 4, 0.5), timing(1, 2, 3, 4, 0.5)));
  EXPECT_FALSE(Timing::eq(timing(1, 2, 3, 4, 0.5), timing(1, 2, 3, 4)));
  EXPECT_FALSE(Timing::eq(timing(1, 2, 3, 4), timing(1, 2, 3, 5)));
  EXPECT_FALSE(Timing::eq(timing(1, 2, 3, 4, kNaN), timing(1, 2, 3, 4, kNaN)));
  EXPECT_TRUE(Timing::eq(timing(1, 2, 3, 4, 0.0), timing(1, 2, 3, 4, -0.0)));
}

// Absent QPU adds nothing and two absent stay absent. In the pre-epoch case, {-1, 100000000} is
// -0.9 s and is earlier than -0.1 s, so the start comes from the second span and the end, 0 s,
// from the first.
TEST(Timing, MergeTakesEarliestStartLatestEndAndSumsQpu) {
  const Timing a = timing(10, 0, 20, 0, 1.5);
  const Timing b = timing(5, 0, 15, 0);
  EXPECT_TRUE(Timing::eq(Timing::merged(a, b), timing(5, 0, 20, 0, 1.5)));
  EXPECT_TRUE(Timing::eq(Timing::merged(b, a), timing(5, 0, 20, 0, 1.5)));
  EXPECT_TRUE(Timing::eq(Timing::merged(a, a), timing(10, 0, 20, 0, 3.0)));
  EXPECT_TRUE(Timing::eq(Timing::merged(b, b), b));
  // Instants order by seconds first, before the epoch too.
  EXPECT_TRUE(Timing::eq(Timing::merged(timing(-1, 900000000, 0, 0), timing(-1, 100000000, -1, 200000000)),
                         timing(-1, 100000000, 0, 0)));
}

// Halfway nanoseconds round to even: 976562.5 gives 976562 and 2929687.5 gives 2929688. Values
// beyond the int64 seconds range, NaN and infinity give nullopt, while ±9.2e18 still fit.
TEST(Instant, FromEpochSecondsRoundsToNearestNanosecond) {
  const struct {
    double seconds;
    std::optional<Instant> expected;
  } cases[] = {
      {0.0, Instant{0, 0}},
      {-0.0, Instant{0, 0}},
      {1.5, Instant{1, 500000000}},
      {-1.5, Instant{-2, 500000000}},
      {-0.25, Instant{-1, 750000000}},
      {-3.0, Instant{-3, 0}},
      {1700000000.123456789, Instant{1700000000, 123456717}},  // nearest double
      {1.0 / 1024, Instant{0, 976562}},                        // 976562.5 ns: ties to even
      {3.0 / 1024, Instant{0, 2929688}},                       // 2929687.5 ns: ties to even
      {-1.0 / 1024, Instant{-1, 999023438}},
      {4e-10, Instant{0, 0}},
      {6e-10, Instant{0, 1}},
      {-6e-10, Instant{-1, 999999999}},
      {5e-324, Instant{0, 0}},
      {9.2e18, Instant{9200000000000000000, 0}},
      {-9.2e18, Instant{-9200000000000000000, 0}},
      {9.3e18, std::nullopt},
      {-9.3e18, std::nullopt},
      {kNaN, std::nullopt},
      {kInf, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Instant::from_epoch_seconds(c.seconds), c.expected) << c.seconds;
  EXPECT_DOUBLE_EQ((Instant{-2, 500000000}).epoch_seconds(), -1.5);
}

// Two consecutive reads must not go backwards, and nanos stay below one second.
TEST(Instant, NowIsRecent) {
  const Instant a = Instant::now();
  const Instant b = Instant::now();
  EXPECT_GT(a.seconds, 1600000000);
  EXPECT_LT(a.nanos, kNanosPerSecond);
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace qvm
