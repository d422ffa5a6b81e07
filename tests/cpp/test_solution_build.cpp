#include <gtest/gtest.h>

#include <limits>

#include "core/environment.hpp"
#include "core/solution_build.hpp"
#include "core/solution_row.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

// An environment with y before x (both binary), a spin s and x's partner ~x.
ArcEnv make_env() {
  ArcEnv env;
  auto w = env.write();
  w->insert_variable("y", Vtype::Binary, {});
  const VarId x = w->insert_variable("x", Vtype::Binary, {});
  w->insert_variable("s", Vtype::Spin, {});
  w->invert_binary(x);
  return env;
}

std::vector<double> column(const Solution& s, const std::string& name) {
  return s.samples().at(name).values();
}

TEST(DictSamplesBuilder, ColumnsFollowTheEnvironment) {
  const ArcEnv env = make_env();
  const std::vector<NamedValue> a = {{"x", 1}, {"y", 0}};
  const std::vector<NamedValue> b = {{"y", 0}, {"x", 1}};
  DictSamplesBuilder builder(env, a);
  builder.add_row(a);
  builder.add_row(b);
  const Solution s = std::move(builder).finish(SampleExtras{}, std::nullopt);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{2}));
}

TEST(DictSamplesBuilder, Refusals) {
  const ArcEnv env = make_env();
  const std::vector<NamedValue> first = {{"x", 1}, {"y", 0}};
  const std::vector<NamedValue> twice = {{"x", 1}, {"x", 0}};
  const std::vector<NamedValue> other = {{"x", 1}, {"s", 1}};
  const std::vector<NamedValue> inverted = {{"~x", 1}};
  DictSamplesBuilder builder(env, first);
  expect_model_error([&] { builder.add_row(twice); }, "sample incorrect length: expected 2, is 1");
  expect_model_error([&] { builder.add_row(other); }, "sample contains unexpected variable: s");
  expect_model_error(
      [&] {
        DictSamplesBuilder{env, inverted};
      },
      "sample contains unexpected variable: cannot set values for inverted binary variables "
      "directly. Value is determined based on it's counterpart 'x'");
  DictSamplesBuilder counted(env, first);
  counted.add_row(first);
  SampleExtras extras;
  extras.counts = std::vector<std::uint64_t>{1, 2};
  EXPECT_THROW(std::move(counted).finish(std::move(extras), std::nullopt), SolutionInputError);
}

TEST(SolutionFromMatrix, LayoutsAndNames) {
  const ArcEnv env = make_env();
  // Row-major 2 x 3: columns y, x, s (the partner ~x gets no column).
  const double data[] = {0, 1, -1, 1, 0, 1};
  const StridedMatrix c{reinterpret_cast<const char*>(data), 2, 3, 24, 8};
  const Solution s = solution_from_matrix(env, c, std::nullopt, SampleExtras{}, std::nullopt);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"y", "x", "s"}));
  EXPECT_EQ(column(s, "s"), (std::vector<double>{-1, 1}));
  // The same values column-major, and rows reversed through a negative stride.
  const double f[] = {0, 1, 1, 0, -1, 1};
  const StridedMatrix fm{reinterpret_cast<const char*>(f), 2, 3, 8, 16};
  EXPECT_TRUE(solutions_equal(s, solution_from_matrix(env, fm, std::nullopt, SampleExtras{}, std::nullopt)));
  const StridedMatrix reversed{reinterpret_cast<const char*>(data + 3), 2, 3, -24, 8};
  EXPECT_EQ(column(solution_from_matrix(env, reversed, std::nullopt, SampleExtras{}, std::nullopt), "s"),
            (std::vector<double>{1, -1}));
  // Named columns: only those variables, in the environment's order.
  const Solution named =
      solution_from_matrix(env, c, std::vector<std::string>{"x", "y"}, SampleExtras{}, std::nullopt);
  EXPECT_EQ(named.column_names(), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(column(named, "x"), (std::vector<double>{0, 1}));
  EXPECT_THROW(solution_from_matrix(env, c, std::vector<std::string>{"x", "x"}, SampleExtras{}, std::nullopt),
               SolutionInputError);
  expect_model_error(
      [&] { solution_from_matrix(env, c, std::vector<std::string>{"~x"}, SampleExtras{}, std::nullopt); },
      "sample contains unexpected variable: cannot set values for inverted binary variables directly. Value "
      "is "
      "determined based on it's counterpart 'x'");
}

TEST(SolutionFromCounts, ReadsBitStrings) {
  ArcEnv env;
  {
    auto w = env.write();
    w->insert_variable("x", Vtype::Binary, {});
    w->insert_variable("s", Vtype::Spin, {});
  }
  const std::vector<std::pair<std::string_view, std::uint64_t>> data = {{"01", 3}};
  const Solution s = solution_from_counts(env, data, "RTL", std::vector<std::string>{"s", "x"}, std::nullopt,
                                          std::nullopt, Sense::Min);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"x", "s"}));
  EXPECT_EQ(column(s, "x"), (std::vector<double>{0}));
  EXPECT_EQ(column(s, "s"), (std::vector<double>{-1}));
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{3}));
  expect_model_error(
      [&] { solution_from_counts(env, data, "rtl", std::nullopt, std::nullopt, std::nullopt, Sense::Min); },
      "translation error: `bit_order` must be 'RTL' or 'LTR'.");
  EXPECT_THROW(solution_from_counts(env, data, "LTR", std::nullopt, std::vector<double>{1, 2}, std::nullopt,
                                    Sense::Min),
               SolutionInputError);
}

TEST(SolutionFromColumns, VtypesPairWithTheEnvironment) {
  const ArcEnv env = make_env();
  const std::vector<NamedValue> row = {{"x", 1}, {"y", 0.5}};
  const std::vector<NamedRow> rows = {row};
  const auto no_env = [] { throw std::logic_error("no environment"); };
  const std::vector<Vtype> four = {Vtype::Real, Vtype::Binary, Vtype::Spin, Vtype::InvertedBinary};
  const Solution s =
      solution_from_columns(rows, SampleExtras{}, FlagInputs{}, env, four, std::nullopt, no_env);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(column(s, "y"), (std::vector<double>{0.5}));
  const std::vector<Vtype> two = {Vtype::Real, Vtype::Binary};
  EXPECT_THROW(solution_from_columns(rows, SampleExtras{}, FlagInputs{}, env, two, std::nullopt, no_env),
               SolutionInputError);
  EXPECT_THROW(solution_from_columns(rows, SampleExtras{}, FlagInputs{}, std::nullopt, std::nullopt,
                                     std::nullopt, no_env),
               std::logic_error);
}

TEST(SolutionsEqual, ComparesContent) {
  const ArcEnv env = make_env();
  const double data[] = {0, 1, -1};
  const StridedMatrix m{reinterpret_cast<const char*>(data), 1, 3, 24, 8};
  Solution a = solution_from_matrix(env, m, std::nullopt, SampleExtras{}, std::nullopt);
  Solution b = a.clone();
  EXPECT_TRUE(solutions_equal(a, b));
  b.set_sense(Sense::Max);
  EXPECT_FALSE(solutions_equal(a, b));
  Solution c = a.clone();
  c.set_raw_energies(std::vector<double>{std::numeric_limits<double>::quiet_NaN()});
  EXPECT_FALSE(solutions_equal(c, c));
}

TEST(SingleSample, KeepsEverythingOfTheRow) {
  const ArcEnv env = make_env();
  const double data[] = {0, 1, -1, 1, 0, 1};
  const StridedMatrix m{reinterpret_cast<const char*>(data), 2, 3, 24, 8};
  SampleExtras extras;
  extras.counts = std::vector<std::uint64_t>{4, 5};
  extras.raw_energies = std::vector<double>{1.5, 2.5};
  extras.timing = Timing{Instant{1, 0}, Instant{2, 0}, std::nullopt};
  extras.sense = Sense::Max;
  Solution s = solution_from_matrix(env, m, std::nullopt, std::move(extras), std::nullopt);
  s.set_constraint_flags("c", {true, false});
  const Solution one = single_sample(s, 1);
  EXPECT_EQ(one.num_samples(), 1u);
  EXPECT_EQ(column(one, "s"), (std::vector<double>{1}));
  EXPECT_EQ(one.counts(), (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(*one.raw_energies(), (std::vector<double>{2.5}));
  EXPECT_EQ(one.constraints().at("c"), (Solution::FlagVec{false}));
  EXPECT_EQ(one.sense(), Sense::Max);
  EXPECT_TRUE(one.timing().has_value());
  expect_model_error([&] { single_sample(s, 2); }, "index out of bounds: 2, is 2");
}

}  // namespace
}  // namespace qvm
