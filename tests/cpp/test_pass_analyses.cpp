// The built-in analyses: max-bias, min-value-for-constraint, specs and
// check-specs, directly and as passes caching into a context.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pass_test_util.hpp"
#include "transform/pass_manager.hpp"
#include "transform/passes/check_model_specs.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs_analysis.hpp"

namespace qvm {
namespace {

using namespace pass_test;

// Only the objective's coefficients are read. The constraint's coefficient of 100 and the
// objective's constant of 3 never enter the result.
TEST(MaxBiasAnalysis, LargestAbsoluteCoefficientOfTheObjectiveOnly) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  VarRef z = var(env, "z", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  Expression objective = linear(env, {{x, -5.0}}, 3.0);
  objective.add_assign_owned(product(x, y, 2.0));
  Expression xyz = product(x, y, 0.5);
  xyz.mul_assign_var(z);
  objective.add_assign_owned(std::move(xyz));
  model.set_objective(std::move(objective));
  constrain(model, "c", linear(env, {{x, 100.0}}), Comparator::Le, 1.0);
  // The objective is -5 x + 2 xy + 0.5 xyz + 3. Its coefficient magnitudes are 5, 2 and 0.5, so
  // the result is 5.
  EXPECT_EQ(MaxBiasAnalysis::compute(model).value, 5.0);

  model.set_objective(Expression::constant(env, -7.0));
  // A constant-only objective has no coefficients at all, so the result is 0 rather than |-7| = 7.
  EXPECT_EQ(MaxBiasAnalysis::compute(model).value, 0.0);
  model.set_objective(linear(env, {{x, std::nan("")}, {y, -0.5}}));
  // The NaN coefficient does not become the maximum; the expected value comes from |-0.5| alone.
  EXPECT_EQ(MaxBiasAnalysis::compute(model).value, 0.5);
  // x - 6 x y z: the higher-order coefficient is the largest
  Expression cubic = product(x, y, -6.0);
  cubic.mul_assign_var(z);
  cubic.add_assign_owned(linear(env, {{x, 1.0}}));
  model.set_objective(std::move(cubic));
  EXPECT_EQ(MaxBiasAnalysis::compute(model).value, 6.0);
}

// label names the generated test, lhs builds the left-hand side from the six variables in the
// order listed below (v[0] to v[5]), and least is the expected minimum.
struct MinValueCase {
  const char* label;
  std::function<Expression(const ArcEnv&, const std::vector<VarRef>&)> lhs;
  double least;
};

// Variables: x, y binary; z integer in [-1, 4]; s1, s2 spin; w integer in [-3, 2].
class MinValueForConstraint : public ::testing::TestWithParam<MinValueCase> {};

// Each case is checked twice: against the hand-worked minimum and against a brute-force minimum
// over every assignment of the variables' bounds.
TEST_P(MinValueForConstraint, IsTheLeastValueOverTheBox) {
  ArcEnv env;
  std::vector<VarRef> v{var(env, "x", Vtype::Binary), var(env, "y", Vtype::Binary), integer(env, "z", -1, 4),
                        var(env, "s1", Vtype::Spin),  var(env, "s2", Vtype::Spin),  integer(env, "w", -3, 2)};
  Model model(std::nullopt, Sense::Min, env);
  // lhs is kept after building the constraint because the brute-force loop below evaluates it
  // again.
  Expression lhs = GetParam().lhs(env, v);
  // The left-hand side stored as it is (constant included), as passes leave it.
  model.constraints_mut().add(Constraint::from_parts(lhs, Comparator::Le, "c", 10.0, false));
  // Results are keyed by constraint name, and .at throws if "c" has no entry.
  const double least = MinValueForConstraintAnalysis::compute(model.constraints()).values.at("c");
  EXPECT_EQ(least, GetParam().least);

  // A valid lower bound that some assignment reaches.
  double brute = std::numeric_limits<double>::infinity();
  // The values vector is sized by next_idx so every variable id is a valid index. Position k of an
  // assignment is written to the id of v[k].
  for (const Assignment& a : all_assignments(env)) {
    std::vector<double> values(env.read()->next_idx(), 0.0);
    for (std::size_t k = 0; k < a.size(); ++k) values[v[k].id()] = a[k].value;
    brute = std::min(brute, lhs.evaluate(values));
  }
  // Exact floating equality holds here because every bound and coefficient is a small whole
  // number.
  EXPECT_EQ(least, brute);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinValueForConstraint,
    ::testing::Values(MinValueCase{"linear",
                                   [](const ArcEnv& env, const std::vector<VarRef>& v) {
                                     // x + 2y - 3z is least with x = y = 0 and z at its upper
                                     // bound 4: -3 * 4 = -12.
                                     return linear(env, {{v[0], 1.0}, {v[1], 2.0}, {v[2], -3.0}});
                                   },
                                   -12.0},
                      // After spins become binaries the constant of 1 - 2b stays on the left.
                      MinValueCase{"constant",
                                   [](const ArcEnv& env, const std::vector<VarRef>& v) {
                                     // 2x + 2y - 2 is least at x = y = 0, so the least value is
                                     // the constant -2 itself.
                                     return linear(env, {{v[0], 2.0}, {v[1], 2.0}}, -2.0);
                                   },
                                   -2.0},
                      MinValueCase{"spins",
                                   [](const ArcEnv& env, const std::vector<VarRef>& v) {
                                     // Both spins at +1 give -1 - 1 = -2.
                                     return linear(env, {{v[3], -1.0}, {v[4], -1.0}});
                                   },
                                   -2.0},
                      MinValueCase{"bilinear",
                                   [](const ArcEnv&, const std::vector<VarRef>& v) {
                                     return product(v[2], v[5], 1.0);  // z*w in [-1,4]x[-3,2]: corner 4*-3
                                   },
                                   -12.0},
                      MinValueCase{"negative bilinear",
                                   [](const ArcEnv&, const std::vector<VarRef>& v) {
                                     return product(v[2], v[5], -2.0);  // -2 * max(z*w) = -2 * 8
                                   },
                                   -16.0},
                      MinValueCase{"square",
                                   [](const ArcEnv&, const std::vector<VarRef>& v) {
                                     return product(v[5], v[5], 1.0);  // w^2 over [-3, 2] reaches 0
                                   },
                                   0.0},
                      MinValueCase{"spin product",
                                   [](const ArcEnv& env, const std::vector<VarRef>& v) {
                                     // 3 s1 s2 + x: the spins taking opposite signs give -3, and x
                                     // = 0 adds nothing.
                                     Expression e = product(v[3], v[4], 3.0);
                                     e.add_assign_owned(linear(env, {{v[0], 1.0}}));
                                     return e;
                                   },
                                   -3.0}),
    [](const auto& info) {
      // gtest parameter names may hold only letters, digits and underscores, so each blank becomes
      // '_', e.g. "negative bilinear" becomes "negative_bilinear".
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(MinValueForConstraintErrors, UnboundedInTheMinimizingDirection) {
  ArcEnv env;
  // r has no lower bound and an upper bound of 3.
  VarRef r = env.add_variable("r", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(3.0)));
  VarRef n = var(env, "n", Vtype::Integer);  // [0, unbounded)
  Model model(std::nullopt, Sense::Min, env);
  constrain(model, "a", linear(env, {{n, 2.0}}), Comparator::Le, 1.0);
  // The positive coefficient makes 2n least at n's finite lower bound 0. n's missing upper bound
  // plays no part.
  EXPECT_EQ(MinValueForConstraintAnalysis::compute(model.constraints()).values.at("a"), 0.0);

  // Builds the expected error text for constraint c and variable v.
  auto message = [](const char* c, const char* v) {
    return std::string("internal QuorvelModel error: 'constraint '") + c + "' contains variable '" + v +
           "' that is unbounded in the minimizing direction; its minimum value cannot be determined.'";
  };
  Model zero(std::nullopt, Sense::Min, env);
  Expression lhs(env);
  lhs.add_linear(r.id(), 1.0);
  // The two coefficients sum to a stored 0.0. The analysis still consults r's lower bound, which
  // is unbounded, so it raises an error.
  lhs.add_linear(r.id(), -1.0);  // a stored 0.0 still reads the lower bound
  zero.constraints_mut().add(Constraint::from_parts(lhs, Comparator::Le, "z", 1.0, false));
  expect_error([&] { MinValueForConstraintAnalysis::compute(zero.constraints()); }, ErrorKind::Internal,
               message("z", "r"));

  Model negative(std::nullopt, Sense::Min, env);
  // A negative coefficient minimizes at n's upper bound, which does not exist.
  constrain(negative, "b", linear(env, {{n, -1.0}}), Comparator::Le, 1.0);
  expect_error([&] { MinValueForConstraintAnalysis::compute(negative.constraints()); }, ErrorKind::Internal,
               message("b", "n"));

  Model quadratic(std::nullopt, Sense::Min, env);
  VarRef x = var(env, "x", Vtype::Spin);
  // With x at -1, n·x falls without limit as n grows, so n is the variable named in the error.
  constrain(quadratic, "q", product(n, x, 1.0), Comparator::Le, 1.0);
  expect_error([&] { MinValueForConstraintAnalysis::compute(quadratic.constraints()); }, ErrorKind::Internal,
               message("q", "n"));
}

TEST(CheckModelSpecsAnalysis, ReportsFailedTestsInOrder) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef r = var(env, "r", Vtype::Real);
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{x, 1.0}, {r, 1.0}}));

  // Default specs impose no requirement, so any model passes.
  EXPECT_NO_THROW(CheckModelSpecsAnalysis::check(ModelSpecs{}, model));

  ModelSpecs vtypes_only;
  VtypeSet allowed;
  allowed.insert(Vtype::Binary);
  allowed.insert(Vtype::Spin);
  allowed.insert(Vtype::Integer);
  vtypes_only.vtypes = allowed;
  // Only the vtype set is checked. The model uses Binary and Real, and Real is outside the allowed
  // set.
  expect_error([&] { CheckModelSpecsAnalysis::check(vtypes_only, model); }, ErrorKind::AnalysisPass,
               "error in Analysis pass 'check-specs': model specs do not match the requirements:\n"
               "  vtypes is 'Binary | Real', expected 'Binary | Spin | Integer'\n");

  // max_degree 2 is met by the linear objective, so it adds no line. The three failures are listed
  // in a fixed order: sense, vtypes, variable count.
  ModelSpecs many = vtypes_only;
  many.sense = Sense::Max;
  many.max_num_variables = 1;
  many.max_degree = 2;
  expect_error([&] { CheckModelSpecsAnalysis::check(many, model); }, ErrorKind::AnalysisPass,
               "error in Analysis pass 'check-specs': model specs do not match the requirements:\n"
               "  sense is 'Minimize', expected 'Maximize'\n"
               "  vtypes is 'Binary | Real', expected 'Binary | Spin | Integer'\n"
               "  max num variables is '2', expected '1'\n");
}

TEST(BuiltinAnalyses, CacheTheirResultsUnderTheirIds) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{x, -4.0}}));
  constrain(model, "c", linear(env, {{x, 1.0}}), Comparator::Le, 1.0);

  // Five steps, with the min-value analysis run twice.
  PassList steps{
      PassListElement::make<MaxBiasAnalysis>(), PassListElement::make<MinValueForConstraintAnalysis>(),
      PassListElement::make<SpecsAnalysis>(), PassListElement::make<CheckModelSpecsAnalysis>(ModelSpecs{}),
      PassListElement::make<MinValueForConstraintAnalysis>()};
  PassContext context;
  const TransformationRecord record = PassManager::run_steps(model, steps, context);
  // Every step adds a record entry, but the context holds only 4 results because the second
  // min-value run writes under the same id as the first.
  EXPECT_EQ(record.entries.size(), 5u);
  EXPECT_EQ(context.size(), 4u);
  EXPECT_EQ(context.get<MaxBias>(kMaxBiasId)->value, 4.0);
  EXPECT_EQ(context.get<MinConstraintValues>(kMinValueForConstraintId)->values.at("c"), 0.0);
  EXPECT_EQ(*context.get<ModelSpecs>(kSpecsId), model.specs());
  // A passed check leaves a non-null CheckSpecsPassed entry as its marker.
  EXPECT_NE(context.get<CheckSpecsPassed>(kCheckSpecsId), nullptr);

  ModelSpecs maximise;
  maximise.sense = Sense::Max;
  PassContext failed;
  const PassList failing{PassListElement::make<CheckModelSpecsAnalysis>(maximise)};
  // A failing check throws out of run_steps and stores nothing under its id, as the next line
  // confirms.
  EXPECT_THROW(PassManager::run_steps(model, failing, failed), ModelError);
  EXPECT_FALSE(failed.contains(kCheckSpecsId));
}

}  // namespace
}  // namespace qvm
