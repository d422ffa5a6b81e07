/*
 * Exercises SampleColumn and Solution: converting values to a column's kind within a tolerance,
 * printing values as text, keeping every column and per-sample vector at one row count, reading by
 * index, name or variable, and carrying flag maps in insertion order through clone, filter, merge
 * and from_many. The second namespace block ties a Solution to an ArcEnv environment, filling
 * per-id value tables and drawing random samples over the environment's variables. User-facing
 * failures are checked through expect_model_error with their exact messages, while broken
 * invariants show up as InternalFault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/solution.hpp"
#include "core/var_ref.hpp"
#include "core_test_util.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::expect_model_error;

// The counts vector of n ones fixes the row count that every later column and per-sample vector
// must match.
Solution with_rows(std::size_t n) {
  Solution s;
  s.set_counts(std::vector<std::uint64_t>(n, 1));
  return s;
}

// Each case gives a value, an optional tolerance and the expected stored value. With no tolerance
// a gap of 1e-7 is accepted but 0.5 is refused, while an explicit 0.6 admits 0.5. For integers,
// -9223372036854775808.0 is INT64_MIN and fits, while its positive counterpart is one past
// INT64_MAX and is refused. With tolerance 0, 1e15 + 0.125 is one float step from its integer and
// is accepted, whereas at 1e14 the same 0.125 is eight steps away and is refused.
TEST(SampleColumn, ConversionWithinTolerance) {
  const struct {
    SampleKind kind;
    double value;
    std::optional<double> tol;
    // An empty optional here means the push must throw and leave the column empty.
    std::optional<double> stored;  // nothing: refused
  } cases[] = {
      {SampleKind::Binary, 0.9999999, std::nullopt, 1.0},
      {SampleKind::Binary, 1e-7, std::nullopt, 0.0},
      {SampleKind::Binary, -1e-7, std::nullopt, 0.0},
      {SampleKind::Binary, 0.5, std::nullopt, std::nullopt},
      {SampleKind::Binary, 0.5, 0.6, 1.0},  // halves round away from zero
      {SampleKind::Binary, 2.0, std::nullopt, std::nullopt},
      {SampleKind::Binary, -1.0, std::nullopt, std::nullopt},
      {SampleKind::Spin, 0.0, std::nullopt, std::nullopt},
      {SampleKind::Spin, -1.0000001, std::nullopt, -1.0},
      {SampleKind::Spin, 1.0, 0.0, 1.0},
      {SampleKind::Integer, 3.0000004, std::nullopt, 3.0},
      {SampleKind::Integer, -2.5, 0.5, -3.0},
      {SampleKind::Integer, 1e19, std::nullopt, std::nullopt},
      {SampleKind::Integer, -9223372036854775808.0, std::nullopt, -9223372036854775808.0},
      {SampleKind::Integer, 9223372036854775808.0, std::nullopt, std::nullopt},
      {SampleKind::Integer, 1e14 + 0.125, 0.0, std::nullopt},
      {SampleKind::Integer, 1e15 + 0.125, 0.0, 1e15},
      // tol 0 still allows the float spacing scaled by the value.
      {SampleKind::Integer, 1.0 + 2.220446049250313e-16, 0.0, 1.0},
      {SampleKind::Integer, 3.0 + 4.440892098500626e-16, 0.0, 3.0},
      {SampleKind::Binary, kNaN, std::nullopt, std::nullopt},
      {SampleKind::Spin, kInf, std::nullopt, std::nullopt},
      {SampleKind::Integer, -kInf, std::nullopt, std::nullopt},
  };
  // An accepted case must store exactly one value and must never store negative zero, since -1e-7
  // rounds to a zero that could keep its sign.
  for (const auto& c : cases) {
    SampleColumn column(c.kind);
    if (c.stored) {
      column.push_converted(c.value, c.tol);
      ASSERT_EQ(column.size(), 1u);
      EXPECT_EQ(column.values()[0], *c.stored) << c.value;
      EXPECT_FALSE(std::signbit(column.values()[0]) && *c.stored == 0.0) << "negative zero stored";
    } else {
      // A refused value throws before anything is appended, which the emptiness check after it
      // confirms.
      expect_model_error([&] { column.push_converted(c.value, c.tol); },
                         "sample contains incompatible variable assignments");
      EXPECT_TRUE(column.empty());
    }
  }
}

// Real columns keep NaN, infinities and negative zero exactly as given, even when a tolerance of
// 5.0 is passed.
TEST(SampleColumn, RealValuesGoInUnchanged) {
  SampleColumn column(SampleKind::Real);
  for (double v : {kNaN, kInf, -0.0, 0.5}) column.push_converted(v, 5.0);
  EXPECT_TRUE(std::isnan(column.values()[0]));
  EXPECT_EQ(column.values()[1], kInf);
  EXPECT_TRUE(std::signbit(column.values()[2]));
}

// exact converts nothing: it accepts only values already in the kind, only turning -0.0 into 0.
// Near misses such as 0.9999999, and integers beyond the int64 range, throw the same model error
// as a refused conversion.
TEST(SampleColumn, ExactValuesOnly) {
  EXPECT_EQ(SampleColumn::exact(SampleKind::Binary, {0.0, 1.0, -0.0}).values(),
            (std::vector<double>{0, 1, 0}));
  EXPECT_FALSE(std::signbit(SampleColumn::exact(SampleKind::Integer, {-0.0}).values()[0]));
  for (auto [kind, v] : {std::pair{SampleKind::Binary, 0.9999999},
                         {SampleKind::Spin, 0.0},
                         {SampleKind::Integer, 1.5},
                         {SampleKind::Integer, 9223372036854775808.0}}) {
    expect_model_error([&] { SampleColumn::exact(kind, {v}); },
                       "sample contains incompatible variable assignments");
  }
}

// Real texts always carry a decimal point and never use an exponent: 1e20 prints as 21 digits plus
// .0, NaN as NaN.0 and infinities as inf.0, while spin and integer values print without a point.
TEST(SampleColumn, TypedReadsAndTexts) {
  SampleColumn b = SampleColumn::exact(SampleKind::Binary, {1.0});
  SampleColumn s = SampleColumn::exact(SampleKind::Spin, {-1.0});
  SampleColumn i = SampleColumn::exact(SampleKind::Integer, {-9223372036854775808.0, 42.0});
  SampleColumn r = SampleColumn::real({3.0, 0.1, kNaN, kInf, -kInf, 1e20, 1e-7, -0.0, 2.5, 1e23});
  EXPECT_EQ(b.get(0), SampleValue::binary(1));
  EXPECT_EQ(s.get(0), SampleValue::spin(-1));
  EXPECT_EQ(i.get(0), SampleValue::integer(INT64_MIN));
  const char* real_texts[] = {"3.0",       "0.1",
                              "NaN.0",     "inf.0",
                              "-inf.0",    "100000000000000000000.0",
                              "0.0000001", "-0.0",
                              "2.5",       "100000000000000000000000.0"};
  for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r.get(k).fmt(), real_texts[k]);
  EXPECT_EQ(i.get(1).fmt(), "42");
  EXPECT_EQ(s.get(0).fmt(), "-1");
  // 5e-324 in fixed notation is "0." followed by 324 decimals, so it takes 326 characters.
  EXPECT_EQ(float_to_text(5e-324).size(), 326u);  // the longest fixed text fits
  // Index 1 is one past the single value, so the typed read reports a fault rather than reading
  // memory.
  EXPECT_THROW(b.get(1), InternalFault);
  EXPECT_THROW(b.value_at(7), InternalFault);
}

// The kind is checked only when the incoming column has values: an empty Real column may be
// appended to a Binary one and adds nothing.
TEST(SampleColumn, AppendRefusesAnotherKindUnlessEmpty) {
  SampleColumn b = SampleColumn::exact(SampleKind::Binary, {1.0});
  expect_model_error([&] { b.append(SampleColumn::exact(SampleKind::Integer, {3.0})); },
                     "invalid data type: integer");
  b.append(SampleColumn(SampleKind::Real));
  b.append(SampleColumn::exact(SampleKind::Binary, {0.0}));
  EXPECT_EQ(b.values(), (std::vector<double>{1, 0}));
}

// Spin and integer values are rounded to their kinds on the way in, and real columns keep NaN.
TEST(Solution, AddColumnsConvertOrLeaveTheSolutionUnchanged) {
  Solution s = with_rows(2);
  const std::vector<double> exact{0.0, 1.0};
  s.add_binary_column("x", exact, std::nullopt);
  s.add_spin_column("s", std::vector<double>{1.0, -0.9999999}, std::nullopt);
  s.add_integer_column("i", std::vector<double>{3.0000004, -7.0}, std::nullopt);
  s.add_real_column("r", {0.5, kNaN});
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"x", "s", "i", "r"}));
  EXPECT_EQ(s.samples().at("s").values(), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(s.samples().at("i").values(), (std::vector<double>{3.0, -7.0}));

  // A failing value inserts nothing and replaces nothing.
  expect_model_error(
      [&] {
        // The failing 0.5 comes second, after 1.0 has already passed, yet the existing x column
        // still holds its old values afterwards.
        s.add_binary_column("x", std::vector<double>{1.0, 0.5}, std::nullopt);
      },
      "sample contains incompatible variable assignments");
  EXPECT_EQ(s.samples().at("x").values(), exact);
  // The tolerance must lie in [0, 1): 1.0, a negative value and NaN are each refused, and no
  // column named y appears.
  for (double tol : {1.0, -0.1, kNaN}) {
    expect_model_error([&] { s.add_binary_column("y", exact, tol); },
                       "invalid tolerance: tol must be in [0.0, 1.0).");
  }
  EXPECT_EQ(s.column_by_name("y"), nullptr);
  s.add_real_column("r2", {1.0, 2.0});  // never reads a tolerance
}

// With no values the out-of-range tolerance 5.0 is never checked, and a solution with zero rows
// takes the zero-length column.
TEST(Solution, EmptyColumnSkipsTheToleranceCheck) {
  Solution s;
  s.add_binary_column("x", std::span<const double>(), 5.0);
  EXPECT_EQ(s.num_columns(), 1u);
  EXPECT_EQ(s.num_samples(), 0u);
}

// Replacing b keeps its position 1 and hands back the old column, while a new name is placed at
// the end, position 3. Removal returns the removed column and keeps the order of the rest, and an
// unknown name gives an empty optional.
TEST(Solution, InsertReplacesInPlaceAndRemoveKeepsOrder) {
  Solution s = with_rows(1);
  s.add_real_column("a", {1.0});
  s.add_real_column("b", {2.0});
  s.add_real_column("c", {3.0});
  auto inserted = s.insert_column("b", SampleColumn::exact(SampleKind::Binary, {1.0}));
  EXPECT_EQ(inserted.position, 1u);
  ASSERT_TRUE(inserted.replaced.has_value());
  EXPECT_EQ(inserted.replaced->values(), (std::vector<double>{2.0}));
  EXPECT_EQ(s.samples().at("b").kind(), SampleKind::Binary);
  EXPECT_EQ(s.insert_column("d", SampleColumn::real({4.0})).position, 3u);

  auto removed = s.remove_column("b");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->kind(), SampleKind::Binary);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_FALSE(s.remove_column("nope").has_value());
}

// Every column, count and per-sample vector keeps the row count.
TEST(Solution, LengthMismatchesAreRefused) {
  // Each edit below must throw and leave s untouched: one column x, three counts, and no energies,
  // objective values, feasibility or flag maps.
  Solution s = with_rows(3);
  s.add_real_column("x", {1, 2, 3});
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] {
         s.add_real_column("y", {1, 2});
       },
       "sample incorrect length: expected 3, is 2"},
      {[&] {
         // Replacing an existing column also needs a vector of the full row count.
         s.add_real_column("x", {1, 2, 3, 4});
       },
       "sample incorrect length: expected 3, is 4"},
      {[&] { s.add_binary_column("b", std::vector<double>{1.0}, std::nullopt); },
       "sample incorrect length: expected 3, is 1"},
      {[&] {
         s.set_counts({1, 1});
       },
       "sample incorrect length: expected 3, is 2"},
      {[&] { s.set_raw_energies(std::vector<double>{1.0}); }, "sample incorrect length: expected 3, is 1"},
      {[&] { s.set_obj_values(std::vector<double>{}); }, "sample incorrect length: expected 3, is 0"},
      {[&] {
         s.set_feasible(Solution::FlagVec{true, false, true, true});
       },
       "sample incorrect length: expected 3, is 4"},
      {[&] { s.set_constraint_flags("c0", {true}); }, "sample incorrect length: expected 3, is 1"},
      {[&] {
         // A whole map is refused if any entry has the wrong length, and the valid c0 entry is not
         // kept either.
         s.set_constraints({{"c0", {true, true, true}}, {"c1", {true}}});
       },
       "sample incorrect length: expected 3, is 1"},
      {[&] { s.set_variable_bound_flags("x", {}); }, "sample incorrect length: expected 3, is 0"},
      {[&] {
         s.set_variable_bounds({{"x", {true, false}}});
       },
       "sample incorrect length: expected 3, is 2"},
  };
  // Each case is run on the same s, so any partial change from an earlier failure would show in
  // the checks after the loop.
  for (const auto& [edit, message] : cases) expect_model_error(edit, message);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(s.samples().at("x").size(), 3u);
  EXPECT_EQ(s.counts().size(), 3u);
  EXPECT_FALSE(s.raw_energies() || s.obj_values() || s.feasible());
  EXPECT_TRUE(s.constraints().empty());
  EXPECT_TRUE(s.variable_bounds().empty());

  // Columns need the counts first; counts are free while nothing else holds rows.
  Solution fresh;
  // A fresh solution has zero rows, so a one-value column is refused until counts set the length.
  expect_model_error([&] { fresh.add_real_column("x", {1.0}); }, "sample incorrect length: expected 0, is 1");
  fresh.set_counts({1, 2});
  fresh.set_counts({1, 2, 3});
  // Once raw energies hold three entries, counts can no longer change length.
  fresh.set_raw_energies(std::vector<double>{0, 0, 0});
  expect_model_error([&] { fresh.set_counts({1}); }, "sample incorrect length: expected 3, is 1");

  // Removing the last column keeps the rows.
  s.remove_column("x");
  // num_samples follows the columns and drops to 0, while num_rows keeps the length of the counts,
  // so a new column still needs three values.
  EXPECT_EQ(s.num_samples(), 0u);
  EXPECT_EQ(s.num_rows(), 3u);
  expect_model_error([&] { s.add_real_column("z", {1.0}); }, "sample incorrect length: expected 3, is 1");
  s.add_real_column("z", {1, 2, 3});
  EXPECT_EQ(s.num_samples(), 3u);
}

// Errors from the public reads name the index and the size it was checked against. sample_value
// checks the sample index against the rows before checking a numeric key against the column count:
// (5, 9) reports 5 of 3 samples, and (1, 2) reports key 2 against a sample length of 2.
TEST(Solution, ReadErrors) {
  Solution empty;
  Solution s = with_rows(3);
  s.add_binary_column("x", std::vector<double>{1, 0, 1}, std::nullopt);
  s.add_real_column("y", {0.5, 1.5, 2.5});
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { empty.value_by_name(0, "x"); }, "index out of bounds: 0, is 0"},
      {[&] { empty.sample_value(0, SampleKey{std::size_t{0}}); },
       "index out of bounds: 0, number of samples is 0"},
      {[&] { s.value_by_name(7, "x"); }, "index out of bounds: 7, is 3"},
      {[&] { s.value_by_name(1, "z"); }, "variable does not exist: z"},
      {[&] { s.sample_value(1, SampleKey{std::size_t{2}}); }, "index out of bounds: 2, sample length is 2"},
      {[&] { s.sample_value(5, SampleKey{std::size_t{9}}); },
       "index out of bounds: 5, number of samples is 3"},
      {[&] { s.sample_value(3, SampleKey{std::string("x")}); }, "index out of bounds: 3, is 3"},
      {[&] { s.sample_value(0, SampleKey{std::string("q")}); }, "variable does not exist: q"},
  };
  for (const auto& [read, message] : cases) expect_model_error(read, message);

  // Sample 2 of x is the third value, 1, read back as a binary value.
  EXPECT_EQ(s.value_by_name(2, "x"), SampleValue::binary(1));
  EXPECT_EQ(s.sample_value(1, SampleKey{std::size_t{1}}), SampleValue::real_value(1.5));
  // value_ref returns the stored double itself, not a typed SampleValue.
  EXPECT_EQ(s.value_ref("y", 2), 2.5);

  // Invariant breaches are internal faults, never reads past the end.
  EXPECT_THROW(s.value_ref("nope", 0), InternalFault);
  // Row 3 is one past the end of three rows.
  EXPECT_THROW(s.value_ref("x", 3), InternalFault);
  EXPECT_THROW(s.value_text("nope", 0), InternalFault);
  EXPECT_THROW(s.sample_values(3), InternalFault);
  EXPECT_THROW(s.sample_text(3), InternalFault);
  EXPECT_THROW(s.count_at(3), InternalFault);
}

// Sample texts list the values in column order, printing spins and integers without a point and
// reals with one.
TEST(Solution, PerSampleEntriesAndTexts) {
  Solution s = with_rows(2);
  s.set_counts({4, 5});
  s.add_binary_column("b", std::vector<double>{1, 0}, std::nullopt);
  s.add_spin_column("s", std::vector<double>{-1, 1}, std::nullopt);
  s.add_integer_column("i", std::vector<double>{3, 3}, std::nullopt);
  s.add_real_column("r", {0.5, 3.0});
  s.set_obj_values(std::vector<double>{1.5, 2.5});
  s.set_feasible(Solution::FlagVec{true, false});
  s.set_constraint_flags("c0", {true, false});

  EXPECT_EQ(s.sample_text(0), "[1, -1, 3, 0.5]");
  EXPECT_EQ(s.sample_text(1), "[0, 1, 3, 3.0]");
  // A solution with no columns prints sample 0 as empty brackets, whereas sample 3 of s is a
  // fault.
  EXPECT_EQ(Solution().sample_text(0), "[]");
  EXPECT_EQ(s.value_text("r", 1), "3.0");
  EXPECT_EQ(s.count_at(1), 5u);
  EXPECT_EQ(s.obj_value_at(0), 1.5);
  // A per-sample vector that was never set reads as nullopt rather than throwing.
  EXPECT_EQ(s.raw_energy_at(0), std::nullopt);
  EXPECT_EQ(s.feasible_at(1), false);
  EXPECT_THROW(s.feasible_at(2), InternalFault);
  // Flag texts pair the name with True or False for that sample, here c0's flag for sample 1.
  EXPECT_EQ(s.constraint_flag_texts(1), (std::vector<std::string>{"c0: False"}));
  EXPECT_EQ(s.values_of(ValueSource::Obj), s.obj_values());
  EXPECT_EQ(value_source_text(ValueSource::Raw), "raw_energies");
  EXPECT_EQ(value_source_text(ValueSource::Obj), "obj_values");

  // clone gives an independent solution: clearing the copy's objective values leaves the source's
  // in place.
  Solution copy = s.clone();
  copy.set_obj_values(std::nullopt);
  EXPECT_TRUE(s.obj_values().has_value());
}

// Flag vectors keep the order they were set in, as the columns do, through
// every operation that builds a new solution.
TEST(Solution, FlagMapsKeepInsertionOrder) {
  // The names are in no sorted order, so a map kept in name order would fail the order checks
  // below.
  const std::vector<std::string> names = {"c9", "c1", "c5", "b", "c10", "a", "c3"};
  Solution s = with_rows(2);
  s.add_binary_column("x", std::vector<double>{1, 1}, std::nullopt);
  for (const std::string& name : names) {
    s.set_constraint_flags(name, {true, true});
    s.set_variable_bound_flags(name, {true, true});
  }
  s.set_constraint_flags("c1", {false, true});  // replacing keeps the place
  const auto order = [](const Solution::FlagMap& flags) {
    std::vector<std::string> out;
    for (const auto& [name, vec] : flags) out.push_back(name);
    return out;
  };
  std::vector<Solution> inputs;
  inputs.push_back(s.clone());
  inputs.push_back(s.clone());
  std::vector<Solution> results;
  results.push_back(s.clone());
  // Filtering keeps both samples, so only the flag order is under test.
  results.push_back(s.filter({true, true}));
  results.push_back(Solution::merge(inputs));
  results.push_back(Solution::from_many(inputs));  // aggregates the repeated samples
  for (const Solution& t : results) {
    EXPECT_EQ(order(t.constraints()), names);
    EXPECT_EQ(order(t.variable_bounds()), names);
  }
  const std::vector<std::string> texts = s.constraint_flag_texts(0);
  // Texts follow the insertion order, and c1's replaced flags show False for sample 0 while it
  // keeps its second place.
  EXPECT_EQ(texts.front(), "c9: True");
  EXPECT_EQ(texts.at(1), "c1: False");
}

}  // namespace
}  // namespace qvm

namespace qvm {
namespace {

// fill_values_by_id writes one sample's values into a table indexed by variable id, and the
// inverted partner gets the opposite binary value. With sample 1, x is 0, so ~x is 1, and y is 8.
// The table grows to cover the three ids x, y and ~x.
TEST(SolutionEnv, FillValuesById) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const VarRef y = env.add_variable("y", Vtype::Integer, LazyBounds::absent());
  const VarRef not_x = x.invert();
  Solution s = with_rows(2);
  s.add_integer_column("y", std::vector<double>{7, 8}, std::nullopt);
  s.add_binary_column("x", std::vector<double>{1, 0}, std::nullopt);

  IdValues values;
  s.fill_values_by_id(env, 1, values);
  ASSERT_EQ(values.id_end(), 3u);
  EXPECT_EQ(values[x.id()], 0.0);
  EXPECT_EQ(values[y.id()], 8.0);
  EXPECT_EQ(values[not_x.id()], 1.0);

  // A table covering more ids stays as it is.
  IdValues longer(std::vector<double>(10, -5.0));
  s.fill_values_by_id(env, 0, longer);
  EXPECT_EQ(longer.id_end(), 10u);
  EXPECT_EQ(longer[not_x.id()], 0.0);
  EXPECT_EQ(longer[9], -5.0);

  // A variable without a column (or a missing partner column) is named.
  env.add_variable("z", Vtype::Real, LazyBounds::absent());
  // The real variable z now exists in the environment but has no column in s.
  expect_model_error([&] { s.fill_values_by_id(env, 0, values); }, "variable does not exist: z");
  Solution only_y = with_rows(1);
  only_y.add_integer_column("y", std::vector<double>{1}, std::nullopt);
  only_y.add_real_column("z", {0.5});
  // only_y has columns for y and z but none for x, and the error names x.
  expect_model_error([&] { only_y.fill_values_by_id(env, 0, values); }, "variable does not exist: x");
  // A sample past the columns is a checked fault, never a read past the end.
  EXPECT_THROW(s.fill_values_by_id(env, 2, values), InternalFault);
}

// A key holding a variable reads that variable's column; once the variable is removed from the
// environment, the same key throws a ModelError.
TEST(SolutionEnv, SampleValueByVariable) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  Solution s = with_rows(1);
  s.add_binary_column("x", std::vector<double>{1}, std::nullopt);
  EXPECT_EQ(s.sample_value(0, SampleKey{x}), SampleValue::binary(1));
  env.write()->remove_variable(x.id());
  EXPECT_THROW(s.sample_value(0, SampleKey{x}), ModelError);
}

// Two calls with the same arguments give equal columns. Integers stay within their bounds of 2 and
// 4, an unbounded integer lands in [0, 2^63), and the given sense is kept.
TEST(SolutionEnv, RandomOverEnvironment) {
  ArcEnv env;
  // Inverting b adds a partner variable, which gets no column of its own, as the column names
  // show.
  env.add_variable("b", Vtype::Binary, LazyBounds::absent()).invert();
  env.add_variable("s", Vtype::Spin, LazyBounds::absent());
  env.add_variable("i", Vtype::Integer, LazyBounds::of(Bound::of(2), Bound::of(4)));
  env.add_variable("r", Vtype::Real, LazyBounds::of(Bound::of(-1), Bound::of(1)));
  env.add_variable("big", Vtype::Integer, LazyBounds::absent());
  const Solution a = Solution::from_random(env, 200, 5, Sense::Max);
  const Solution b = Solution::from_random(env, 200, 5, Sense::Max);
  EXPECT_EQ(a.column_names(), (std::vector<std::string>{"b", "s", "i", "r", "big"}));
  for (const auto& name : a.column_names()) {
    EXPECT_EQ(a.samples().at(name).values(), b.samples().at(name).values());
  }
  for (double v : a.samples().at("i").values()) EXPECT_TRUE(v >= 2 && v <= 4);
  for (double v : a.samples().at("big").values()) EXPECT_TRUE(v >= 0 && v < 9223372036854775808.0);
  EXPECT_EQ(a.sense(), Sense::Max);

  // A real variable without bounds has an infinite range, which the uniform draw refuses, and the
  // refusal is reported as a model error.
  env.add_variable("free", Vtype::Real, LazyBounds::absent());
  expect_model_error([&] { Solution::from_random(env, 3, 5, Sense::Min); },
                     "random sampling failed due to: Non-finite range in uniform distribution");
}

}  // namespace
}  // namespace qvm
