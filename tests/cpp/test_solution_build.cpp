/*
 * Tests the builders that turn outside sample data into a Solution over an environment: dicts
 * keyed by name or variable, strided matrices of doubles, bit-string counts, and named rows with
 * vtypes. Columns follow the environment's variable order rather than the input's, and inverted
 * partners never get a column. Entries are checked one at a time in input order, so whichever
 * comes first, an unknown key or a bad value, decides the error. It also covers content comparison
 * with solutions_equal and cutting one row out with single_sample.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string_view>

#include "core/environment.hpp"
#include "core/solution_build.hpp"
#include "core/solution_row.hpp"
#include "core/var_ref.hpp"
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
  // Inverting x adds its partner ~x, which a refusal names as x's counterpart.
  w->invert_binary(x);
  return env;
}

// Copies a column's values into a plain vector so they can be compared with EXPECT_EQ.
std::vector<double> column(const Solution& s, const std::string& name) {
  return s.samples().at(name).values().to_vector();
}

std::vector<SampleKeyName> names(std::initializer_list<std::string_view> list) {
  return std::vector<SampleKeyName>(list.begin(), list.end());
}

// Dicts over names with static storage; each distinct name is one key.
DictSamples dicts(std::initializer_list<std::initializer_list<std::pair<std::string_view, double>>> rows) {
  DictSamples out;
  std::map<std::string_view, std::uint32_t> keys;
  for (const auto& row : rows) {
    std::vector<std::uint32_t> layout;
    for (const auto& [name, value] : row) {
      // A name's key index is its first-seen position across all rows, and values go into one flat
      // list in the row's entry order.
      const auto [it, added] = keys.emplace(name, static_cast<std::uint32_t>(out.keys.size()));
      if (added) out.keys.emplace_back(name);
      layout.push_back(it->second);
      out.values.push_back(value);
    }
    out.layouts.push_back(std::move(layout));
    // Each row points to the layout just built for it, so rows share a layout only when a test
    // adds that by hand.
    out.row_layouts.push_back(static_cast<std::uint32_t>(out.layouts.size() - 1));
  }
  return out;
}

Solution from_dicts(const ArcEnv& env, const DictSamples& samples, std::optional<double> tol = std::nullopt) {
  return solution_from_dicts(env, samples, SampleExtras{}, tol);
}

TEST(SolutionFromDicts, ColumnsFollowTheEnvironment) {
  const ArcEnv env = make_env();
  // Both dicts give x 1 and y 0 in different orders, so they fold into one row with count 2, and
  // the columns take the environment's order, y before x.
  const Solution s = from_dicts(env, dicts({{{"x", 1}, {"y", 0}}, {{"y", 0}, {"x", 1}}}));
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{2}));
  // Dicts sharing a layout read their own values.
  DictSamples shared = dicts({{{"x", 1}, {"y", 0}}});
  // A second row reuses layout 0, x then y, and reads the next two values, giving x 0 and y 1.
  shared.row_layouts.push_back(0);
  shared.values.insert(shared.values.end(), {0, 1});
  const Solution t = from_dicts(env, shared);
  EXPECT_EQ(column(t, "x"), (std::vector<double>{1, 0}));
  EXPECT_EQ(column(t, "y"), (std::vector<double>{0, 1}));
  // No dicts: no columns, no counts, whatever counts are given.
  SampleExtras extras;
  extras.counts = std::vector<std::uint64_t>{1, 2};
  // With no dicts, the given counts are ignored and the result has zero rows.
  EXPECT_EQ(solution_from_dicts(env, DictSamples{}, std::move(extras), std::nullopt).num_rows(), 0u);
}

// The first row fixes how many variables each later row must name: a row that repeats x reports
// length 1. s exists in the environment but not among the first row's keys, so it is reported as
// unexpected.
TEST(SolutionFromDicts, Refusals) {
  const ArcEnv env = make_env();
  struct Case {
    DictSamples samples;
    std::optional<double> tol;
    std::string message;
  };
  const std::string unexpected = "sample contains unexpected variable: ";
  const std::string incompatible = "sample contains incompatible variable assignments";
  const std::string bad_tol = "invalid tolerance: tol must be in [0.0, 1.0).";
  const std::vector<Case> cases = {
      {dicts({{{"x", 1}, {"y", 0}}, {{"x", 1}, {"x", 0}}}), {}, "sample incorrect length: expected 2, is 1"},
      {dicts({{{"x", 1}, {"y", 0}}, {{"x", 1}}}), {}, "sample incorrect length: expected 2, is 1"},
      {dicts({{{"x", 1}, {"y", 0}}, {{"x", 1}, {"s", 1}}}), {}, unexpected + "s"},
      {dicts({{{"~x", 1}}}),
       {},
       unexpected +
           "cannot set values for inverted binary variables directly. Value is determined based on it's "
           "counterpart 'x'"},
      // Per entry in the dict's order: the missing column or the value check.
      {dicts({{{"x", 5}, {"zz", 1}}}), {}, incompatible},
      {dicts({{{"zz", 1}, {"x", 5}}}), {}, unexpected + "zz"},
      {dicts({{{"x", 1}, {"y", 0}}, {{"y", 3}, {"zz", 1}}}), {}, incompatible},
      {dicts({{{"x", 1}, {"y", 0}}, {{"zz", 1}, {"y", 3}}}), {}, unexpected + "zz"},
      // An invalid tolerance shows at the first binary, spin or integer value.
      {dicts({{{"x", 1}, {"zz", 1}}}), 2.0, bad_tol},
      {dicts({{{"zz", 1}, {"x", 1}}}), 2.0, unexpected + "zz"},
  };
  // SCOPED_TRACE attaches the expected message, so a failing case can be told apart in the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_model_error([&] { from_dicts(env, c.samples, c.tol); }, c.message);
  }
  // Two counts against a single dict are refused with SolutionInputError rather than a model
  // error.
  SampleExtras extras;
  extras.counts = std::vector<std::uint64_t>{1, 2};
  EXPECT_THROW(solution_from_dicts(env, dicts({{{"x", 1}}}), std::move(extras), std::nullopt),
               SolutionInputError);
}

// Dict keys may be variable references as well as names, and each key is checked in order.
TEST(SolutionFromDicts, VariableKeysAreReadInOrder) {
  ArcEnv env;
  VarId gone = 0;
  {
    auto w = env.write();
    w->insert_variable("x", Vtype::Binary, {});
    gone = w->insert_variable("g", Vtype::Binary, {});
  }
  const VarRef x(env, 0);
  const VarRef g(env, gone);
  env.write()->remove_variable(gone);
  DictSamples samples;
  samples.keys = {x, std::string_view("zz")};
  samples.layouts = {{0, 1}};
  samples.row_layouts = {0};
  // One row where key 0, x, holds 5 and key 1, zz, holds 1.
  samples.values = {5, 1};
  // x's value is checked before zz is looked up.
  expect_model_error([&] { from_dicts(env, samples); }, "sample contains incompatible variable assignments");
  samples.values = {1, 1};
  expect_model_error([&] { from_dicts(env, samples); }, "sample contains unexpected variable: zz");
  // A variable that is gone fails when its name is read.
  samples.keys = {x, g};
  // The error for the removed variable gives its id, because no name can be read for it.
  expect_model_error([&] { from_dicts(env, samples); }, "variable does not exist: " + std::to_string(gone));
}

TEST(SolutionFromMatrix, LayoutsAndNames) {
  const ArcEnv env = make_env();
  // Row-major 2 x 3: columns y, x, s (the partner ~x gets no column).
  const double data[] = {0, 1, -1, 1, 0, 1};
  // The fields are the data pointer, rows, columns, then the byte strides for a row step and a
  // column step: 24 bytes is three doubles per row, 8 is one double per column.
  const StridedMatrix c{reinterpret_cast<const char*>(data), 2, 3, 24, 8};
  const Solution s = solution_from_matrix(env, c, std::nullopt, SampleExtras{}, std::nullopt);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"y", "x", "s"}));
  EXPECT_EQ(column(s, "s"), (std::vector<double>{-1, 1}));
  // The same values column-major, and rows reversed through a negative stride.
  const double f[] = {0, 1, 1, 0, -1, 1};
  // In column-major layout a row step is 8 bytes and a column step is 16, two doubles.
  const StridedMatrix fm{reinterpret_cast<const char*>(f), 2, 3, 8, 16};
  EXPECT_TRUE(solutions_equal(s, solution_from_matrix(env, fm, std::nullopt, SampleExtras{}, std::nullopt)));
  // Starting at the second row with a row stride of -24 reads row 1 before row 0, so s comes out
  // reversed.
  const StridedMatrix reversed{reinterpret_cast<const char*>(data + 3), 2, 3, -24, 8};
  EXPECT_EQ(column(solution_from_matrix(env, reversed, std::nullopt, SampleExtras{}, std::nullopt), "s"),
            (std::vector<double>{1, -1}));
  // Named columns: only those variables, in the environment's order.
  const Solution named =
      solution_from_matrix(env, c, names({"x", "y"}), SampleExtras{}, std::nullopt);
  // Names map to matrix columns by position, so x reads the first matrix column, 0 then 1, while
  // the solution still lists y first.
  EXPECT_EQ(named.column_names(), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(column(named, "x"), (std::vector<double>{0, 1}));
  // A name given twice is refused as a SolutionInputError.
  EXPECT_THROW(solution_from_matrix(env, c, names({"x", "x"}), SampleExtras{}, std::nullopt),
               SolutionInputError);
  expect_model_error(
      [&] { solution_from_matrix(env, c, names({"~x"}), SampleExtras{}, std::nullopt); },
      "sample contains unexpected variable: cannot set values for inverted binary variables directly. Value "
      "is "
      "determined based on it's counterpart 'x'");
}

TEST(SolutionFromMatrix, ColumnByColumn) {
  const ArcEnv env = make_env();
  // Row-major 1 x 2.
  auto one_row = [](const double* values) { return StridedMatrix{reinterpret_cast<const char*>(values), 1, 2, 16, 8}; };
  const double bad_first[] = {0.5, 1};
  const double good[] = {1, 1};
  struct Case {
    const double* values;
    std::vector<SampleKeyName> names;
    std::optional<double> tol;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Column 0's values are checked before name 1 is looked up.
      {bad_first, names({"x", "zz"}), {}, "sample contains incompatible variable assignments"},
      {good, names({"zz", "x"}), {}, "sample contains unexpected variable: zz"},
      {good, names({"x", "zz"}), 2.0, "invalid tolerance: tol must be in [0.0, 1.0)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_model_error([&] { solution_from_matrix(env, one_row(c.values), c.names, SampleExtras{}, c.tol); },
                       c.message);
  }
  // A name given twice is refused at its column, after the columns before it.
  EXPECT_THROW(solution_from_matrix(env, one_row(good), names({"x", "x"}), SampleExtras{}, std::nullopt),
               SolutionInputError);
  // With a bad value in column 0, the value error comes first, before the duplicate name at column
  // 1 is reached.
  expect_model_error(
      [&] { solution_from_matrix(env, one_row(bad_first), names({"x", "x"}), SampleExtras{}, std::nullopt); },
      "sample contains incompatible variable assignments");
}

// With RTL the bit string is read from the right: in "01" the rightmost 1 goes to the first name,
// s, giving spin -1, and the 0 goes to x. The columns still follow the environment order, x then
// s.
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
  // bit_order is matched case-sensitively, so lowercase "rtl" is refused.
  expect_model_error(
      [&] { solution_from_counts(env, data, "rtl", std::nullopt, std::nullopt, std::nullopt, Sense::Min); },
      "translation error: `bit_order` must be 'RTL' or 'LTR'.");
  // A two-value vector in that argument for a single bit string is refused with
  // SolutionInputError.
  EXPECT_THROW(solution_from_counts(env, data, "LTR", std::nullopt, std::vector<double>{1, 2}, std::nullopt,
                                    Sense::Min),
               SolutionInputError);
}

// Four vtypes, one per environment variable including ~x, are accepted, and y keeps its 0.5; a
// list of two is refused. With no environment, the given callback runs and its exception reaches
// the caller.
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

// solutions_equal compares content and sense, so changing only the sense makes two solutions
// differ.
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
  // A NaN energy compares unequal to itself, so a solution holding one is not equal to itself.
  EXPECT_FALSE(solutions_equal(c, c));
}

// single_sample keeps row 1 of every column, count, energy and flag vector, together with the
// sense and timing; index 2 of two rows is refused with a model error.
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
