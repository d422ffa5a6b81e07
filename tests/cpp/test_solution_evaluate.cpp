/*
 * Tests that Model::evaluate takes a Solution's sample columns and returns a new Solution with
 * objective values, per-constraint flags, per-variable bound flags and an overall feasibility
 * flag, while the input keeps its state. The fixture gives each test a fresh environment holding
 * binary x and y. It also builds the model x + y with constraint x + y <= 1 and a two-row sample
 * set to run against it. The cases also pin the order in which failures are reported, the
 * empty-sample path and bound tolerance. They also cover inverted binaries read through their
 * partner's column, expressions from another environment, and the block evaluation matching
 * Expression::evaluate row by row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/solution_evaluate.hpp"
#include "core_test_util.hpp"
#include "model_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;
using model_test::var_name;
using Flags = std::vector<bool>;

// Serves both as an out-of-range tolerance and as a sample value that fails a finite bound.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The tolerance range excludes 1.0, so the 1.0, -0.1 and NaN tolerances used below all produce
// this message once a sample is checked.
const std::string kBadTol = "invalid tolerance: tol must be in [0.0, 1.0).";

// A solution of n samples with count 1 each.
Solution rows(std::size_t n, Sense sense = Sense::Min) {
  // Only counts are set, so the row count is n while the sample count stays 0 until a column is
  // added; the bare case in NoSamplesNeedNoToleranceNorColumns depends on that difference.
  Solution s(sense);
  s.set_counts(std::vector<std::uint64_t>(n, 1));
  return s;
}

// x is added before y, so it holds the first id; the other-environment test relies on an id there
// also naming x here.
class EvaluateTest : public ::testing::Test {
 protected:
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());

  // Objective x + y, constraint "c": x + y <= 1.
  Model sum_model() {
    Model m("m", Sense::Max, env);
    // Traced on two_samples: row (0,1) gives 1 and row (1,1) gives 2.
    m.set_objective(x.add_var(y));
    // Row (0,1) sums to 1 <= 1 and is feasible; row (1,1) sums to 2 and fails, which is what
    // ObjectiveFlagsAndFeasibility expects.
    m.constraints_mut().add(Constraint::create(x.add_var(y), Comparator::Le, std::string("c"), 1.0));
    return m;
  }

  // The samples (0, 1) and (1, 1).
  Solution two_samples() {
    Solution s = rows(2);
    s.add_binary_column("x", std::vector<double>{0.0, 1.0}, std::nullopt);
    s.add_binary_column("y", std::vector<double>{1.0, 1.0}, std::nullopt);
    return s;
  }
};

TEST_F(EvaluateTest, ObjectiveFlagsAndFeasibility) {
  Solution input = two_samples();
  // Replaces the all-ones counts from rows(2); counts, raw energies and timing must pass through
  // evaluation unchanged.
  input.set_counts({3, 4});
  input.set_raw_energies(std::vector<double>{-1.0, -2.0});
  input.set_timing(Timing{Instant{10, 0}, Instant{20, 5}, 1.5});
  const Solution out = sum_model().evaluate(input, std::nullopt);

  EXPECT_EQ(out.obj_values(), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(out.feasible(), (Flags{true, false}));
  EXPECT_EQ(out.constraints(), (Solution::FlagMap{{"c", {true, false}}}));
  // Both binaries hold only 0 and 1, which lie in their bounds, so every bound flag is true.
  EXPECT_EQ(out.variable_bounds(), (Solution::FlagMap{{"x", {true, true}}, {"y", {true, true}}}));
  EXPECT_EQ(out.counts(), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(out.raw_energies(), (std::vector<double>{-1.0, -2.0}));
  ASSERT_TRUE(out.timing());
  EXPECT_TRUE(Timing::eq(*out.timing(), *input.timing()));
  EXPECT_EQ(out.sense(), Sense::Min);  // the solution's, not the model's
  EXPECT_EQ(out.column_names(), (std::vector<std::string>{"x", "y"}));
  // The input stays as it was.
  EXPECT_FALSE(input.obj_values());
  EXPECT_TRUE(input.constraints().empty());

  // Evaluating again against another model replaces all four fields.
  Model other("o", Sense::Min, env);
  // With x = 0 then 1 the objective 5x gives 0 and 5; the model has no constraints, so the earlier
  // "c" flags must be dropped and every row becomes feasible.
  other.set_objective(x.mul_f64(5.0));
  const Solution again = other.evaluate(out, std::nullopt);
  EXPECT_EQ(again.obj_values(), (std::vector<double>{0.0, 5.0}));
  EXPECT_EQ(again.feasible(), (Flags{true, true}));
  EXPECT_TRUE(again.constraints().empty());
  EXPECT_EQ(again.counts(), out.counts());
  EXPECT_EQ(again.raw_energies(), out.raw_energies());
}

// Each case passes every earlier check and fails at the next one, so together they fix the order:
// model variables without columns, then environment variables without columns, then the tolerance
// when a constraint exists, then unknown columns.
TEST_F(EvaluateTest, FailuresInTheirOrder) {
  // f belongs to the environment but not to the model, yet it still needs a column.
  const VarRef free_var = env.add_variable("f", Vtype::Real, LazyBounds::absent());
  (void)free_var;
  const Model m = sum_model();
  // Real columns of zeros, one row unless n is given, so only the names decide which check fails.
  auto with_columns = [&](std::vector<std::string> names, std::size_t n = 1) {
    Solution s = rows(n);
    for (const std::string& name : names) s.add_real_column(name, std::vector<double>(n, 0.0));
    return s;
  };
  // Without constraints the tolerance is not checked up front, only when the first column's bounds
  // are checked, which the last two cases rely on.
  Model no_constraints("n", Sense::Min, env);
  no_constraints.set_objective(x.add_var(y));

  struct Case {
    const char* what;
    const Model* model;
    Solution solution;
    std::optional<double> tol;
    ErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases;
  // Both y's missing column and the unknown zz are present; the missing model variable is reported
  // first.
  cases.push_back({"model variable without column, before everything else", &m, with_columns({"x", "zz"}), 1.0,
                   ErrorKind::Evaluation, "error in evaluation: variable 'y' is not contained in sample"});
  cases.push_back({"environment variable without column", &m, with_columns({"x", "y"}), 1.0,
                   ErrorKind::VariableNotExisting, "variable does not exist: f"});
  // zz is unknown too, but the tolerance 1.0 with a constraint is refused first.
  cases.push_back({"tolerance with a constraint, before unknown columns", &m, with_columns({"x", "y", "f", "zz"}),
                   1.0, ErrorKind::InvalidTolerance, kBadTol});
  // A null tolerance passes the check, so the unknown column z is what fails.
  cases.push_back({"column that is no variable", &m, with_columns({"x", "y", "f", "z"}), std::nullopt,
                   ErrorKind::VariableNotExisting, "variable does not exist: z"});
  // The unknown first column is reported before the invalid -0.1 tolerance is ever looked at.
  cases.push_back({"first column unknown, before the bounds tolerance", &no_constraints,
                   with_columns({"zz", "x", "y", "f"}), -0.1, ErrorKind::VariableNotExisting,
                   "variable does not exist: zz"});
  // The known first column x reaches the bounds check, which rejects NaN before zz is resolved.
  cases.push_back({"bounds tolerance after the first column", &no_constraints, with_columns({"x", "zz", "y", "f"}),
                   kNaN, ErrorKind::InvalidTolerance, kBadTol});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_error([&] { (void)c.model->evaluate(c.solution, c.tol); }, c.kind, c.message);
  }
}

// No sample is checked, so the out-of-range tolerance 1.0 and the unknown column are both
// accepted.
TEST_F(EvaluateTest, NoSamplesNeedNoToleranceNorColumns) {
  Solution empty = rows(0);
  empty.add_binary_column("x", std::vector<double>{}, std::nullopt);
  empty.add_binary_column("y", std::vector<double>{}, std::nullopt);
  empty.add_real_column("not_a_variable", {});
  const Solution out = sum_model().evaluate(empty, 1.0);
  EXPECT_EQ(out.obj_values(), std::vector<double>{});
  EXPECT_EQ(out.feasible(), Flags{});
  EXPECT_EQ(out.constraints(), (Solution::FlagMap{{"c", {}}}));
  // Three bound entries are expected although the environment holds only x and y.
  EXPECT_EQ(out.variable_bounds().size(), 3u);

  // Rows without any column: the sample count is 0, so the counts could not
  // be matched by the evaluation's vectors. Refused.
  Solution bare = rows(2);
  // A model in a fresh, empty environment needs no columns, so only the length check between
  // counts and samples can fail.
  const Model constant("k", Sense::Min, ArcEnv());
  expect_error([&] { (void)constant.evaluate(bare, std::nullopt); }, ErrorKind::SampleIncorrectLength,
               "sample incorrect length: expected 2, is 0");
  // Without rows it succeeds.
  EXPECT_EQ(constant.evaluate(rows(0), std::nullopt).obj_values(), std::vector<double>{});
}

// r has bounds [0, 5], u is unbounded on both sides and n is an integer without explicit bounds.
TEST_F(EvaluateTest, BoundsWithTolerance) {
  ArcEnv e;
  const VarRef r = e.add_variable("r", Vtype::Real, LazyBounds::of(Bound::of(0.0), Bound::of(5.0)));
  const VarRef u = e.add_variable("u", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::unbounded()));
  const VarRef n = e.add_variable("n", Vtype::Integer, LazyBounds::absent());
  Model m("b", Sense::Min, e);
  m.set_objective(r.to_expression());
  Solution s = rows(5);
  // With the default tolerance 5.0000005 and -0.0000005 pass, while 5.1 and NaN fail.
  s.add_real_column("r", {5.0000005, 5.1, -0.0000005, kNaN, 2.0});
  // Unbounded accepts NaN and plus or minus 1e300 alike.
  s.add_real_column("u", {kNaN, 1e300, -1e300, 0.0, 0.0});
  // Only -1.0 fails for n, so absent integer bounds reject it while 0 and 7 pass.
  s.add_integer_column("n", std::vector<double>{0.0, -1.0, 7.0, 0.0, 0.0}, std::nullopt);
  (void)u;
  (void)n;
  const Solution out = m.evaluate(s, std::nullopt);
  EXPECT_EQ(out.variable_bounds().at("r"), (Flags{true, false, true, false, true}));
  EXPECT_EQ(out.variable_bounds().at("u"), (Flags{true, true, true, true, true}));
  EXPECT_EQ(out.variable_bounds().at("n"), (Flags{true, false, true, true, true}));
  // Feasibility is the AND of every bound flag: row 1 fails on r and n, and row 3 fails on r's
  // NaN.
  EXPECT_EQ(out.feasible(), (Flags{true, false, true, false, true}));
  // With tol 0 only the rounding slack remains.
  const Solution strict = m.evaluate(s, 0.0);
  // Tolerance 0 now rejects 5.0000005 and -0.0000005 as well, leaving only 2.0.
  EXPECT_EQ(strict.variable_bounds().at("r"), (Flags{false, false, false, false, true}));
}

TEST_F(EvaluateTest, InvertedBinaryReadsItsPartnersColumn) {
  // ~x has no column of its own; its value is 1 minus x's.
  const VarRef nx = x.invert();
  Model m("inv", Sense::Min, env);
  Expression objective = nx.mul_f64(3.0);
  objective.add_assign(nx.mul_var(y));
  // Objective 3·~x + ~x·y: row 0 has ~x = 1 and y = 1, giving 3 + 1 = 4; row 1 has ~x = 0, giving
  // 0.
  m.set_objective(std::move(objective));
  m.constraints_mut().add(Constraint::create(nx.to_expression(), Comparator::Eq, std::string("one"), 1.0));
  const Solution out = m.evaluate(two_samples(), std::nullopt);
  // ~x is 1 then 0; y is 1 both times.
  EXPECT_EQ(out.obj_values(), (std::vector<double>{4.0, 0.0}));
  EXPECT_EQ(out.constraints().at("one"), (Flags{true, false}));
  // The inverted variable gets no bound entry because it has no column.
  EXPECT_EQ(out.variable_bounds().count("~x"), 0u);

  const Solution samples = two_samples();
  // Reads one row into values indexed by variable id, deriving ~x from x.
  SampleValueSource source(*env.read(), samples);
  IdValues values(std::vector<double>{9.0});
  // The preset 9.0 is overwritten; row 1 gives x = 1, y = 1 and ~x = 0 in id order.
  source.fill_row(1, values);
  EXPECT_EQ(testing::listed(values), (std::vector<double>{1.0, 1.0, 0.0}));
  // Two samples make row 2 one past the end.
  expect_error([&] { source.fill_row(2, values); }, ErrorKind::IndexOutOfBounds, "index out of bounds: 2, is 2");
  Solution only_y = rows(1);
  only_y.add_binary_column("y", std::vector<double>{1.0}, std::nullopt);
  // Construction already fails when the environment's x has no column.
  expect_error([&] { SampleValueSource(*env.read(), only_y); }, ErrorKind::VariableNotExisting,
               "variable does not exist: x");
}

TEST_F(EvaluateTest, InvertedBinaryWhosePartnerWasSubstitutedAway) {
  const VarRef nx = x.invert();
  Model m("m", Sense::Min, env);
  m.set_objective(x.add_var(y));
  // After substitution the model no longer names x, so evaluation asks for no column "x"; reading
  // ~x still needs x.
  m.substitute(x, y.to_expression());  // removes x; ~x stays, its partner gone
  Solution s = rows(1);
  s.add_binary_column("y", std::vector<double>{1.0}, std::nullopt);
  // The missing partner is named by its numeric id, not by "x".
  expect_error([&] { (void)m.evaluate(s, std::nullopt); }, ErrorKind::VariableNotExisting,
               "variable does not exist: " + std::to_string(x.id()));
  (void)nx;
}

TEST_F(EvaluateTest, ExpressionsOfAnotherEnvironmentAreRefused) {
  ArcEnv other;
  const VarRef a = other.add_variable("a", Vtype::Binary, LazyBounds::absent());
  Model m = sum_model();
  // Assigning through objective_mut skips the environment check that set_objective would do.
  m.objective_mut() = a.to_expression();  // past the checked setter; id 0 there would read x here
  Solution s = two_samples();
  // The column exists, so the only failure left is the environment mismatch.
  s.add_binary_column("a", std::vector<double>{1.0, 1.0}, std::nullopt);
  expect_error([&] { (void)m.evaluate(s, std::nullopt); }, ErrorKind::DifferentEnvironments,
               "different environments encountered");
}

// Every lane of the block evaluation performs the operations of
// Expression::evaluate: the values are equal bit for bit.
TEST(EvaluateBlocksTest, ObjectiveValuesEqualExpressionEvaluate) {
  ArcEnv env;
  std::vector<VarRef> vars;
  const Vtype types[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
  for (int k = 0; k < 16; ++k) {
    vars.push_back(env.add_variable(var_name(k), types[k % 4],
                                    k % 4 == 3 ? LazyBounds::of(Bound::unbounded(), Bound::unbounded())
                                               : LazyBounds::absent()));
  }
  const VarRef inverted = vars[0].invert();
  vars.push_back(inverted);
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, vars.size() - 1);
  std::uniform_real_distribution<double> coef(-3.0, 3.0);
  Model m("r", Sense::Min, env);
  Expression objective = Expression::constant(env, 0.125);
  for (int t = 0; t < 300; ++t) {
    Expression term = vars[pick(rng)].mul_f64(coef(rng));
    // t % 4 extra factors give terms of degree 1 to 4, so products of mixed kinds and of the
    // inverted variable are covered.
    for (int d = 0; d < t % 4; ++d) term.mul_assign_var(vars[pick(rng)]);
    objective.add_assign(term);
  }
  m.set_objective(objective);
  const std::size_t n = 21;  // two full blocks and a partial one
  Solution s = rows(n);
  std::uniform_int_distribution<int> bit(0, 1);
  std::uniform_int_distribution<int> integer(0, 9);
  for (int k = 0; k < 16; ++k) {
    std::vector<double> column(n);
    for (double& v : column) {
      switch (k % 4) {
        case 0: v = bit(rng); break;
        case 1: v = bit(rng) ? 1.0 : -1.0; break;
        case 2: v = integer(rng); break;
        // Real columns draw from -3000 to 3000 so that rounding differences would show.
        default: v = coef(rng) * 1e3; break;
      }
    }
    const std::string name = var_name(k);
    if (k % 4 == 0) s.add_binary_column(name, column, std::nullopt);
    if (k % 4 == 1) s.add_spin_column(name, column, std::nullopt);
    if (k % 4 == 2) s.add_integer_column(name, column, std::nullopt);
    if (k % 4 == 3) s.add_real_column(name, column);
  }
  const Solution out = m.evaluate(s, std::nullopt);
  SampleValueSource source(*env.read(), s);
  IdValues values;
  for (std::size_t row = 0; row < n; ++row) {
    source.fill_row(row, values);
    // Exact equality: any change in the order of floating-point operations in the block path would
    // fail here.
    EXPECT_EQ(out.obj_values()->at(row), objective.evaluate(values)) << row;
  }
}

}  // namespace
}  // namespace qvm
