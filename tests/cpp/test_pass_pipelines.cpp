// The built-in pipelines end to end, by brute force: the minimum of the
// unconstrained binary model maps back to an optimal feasible point of the
// original model.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "pass_test_util.hpp"
#include "transform/backward_registry.hpp"
#include "transform/pass_manager.hpp"
#include "transform/passes/builtin_passes.hpp"
#include "transform/passes/builtin_pipelines.hpp"

namespace qvm {
namespace {

using namespace pass_test;

// Shared fixture base so the parameterised and plain pipeline tests form one suite.
class BuiltinPipelines : public ::testing::Test {};

// Runs the pipeline, takes the best assignment of the result by enumeration,
// maps it back and checks it is feasible and optimal for the original model.
void expect_minimum_maps_to_optimum(const Model& original, std::shared_ptr<const Pipeline> pipeline) {
  // The brute-force optimum of the input serves as the reference value for every minimiser found
  // later.
  const std::optional<double> optimum = brute_force_optimum(original);
  ASSERT_TRUE(optimum) << "the test model must have a feasible point";

  // The whole pipeline runs as a single element of the manager.
  const TransformationOutput out = PassManager({PassListElement(std::move(pipeline))}).run(original);
  EXPECT_EQ(out.model.sense(), Sense::Min);
  // An empty constraint set and all-binary variables are what make plain enumeration of the output
  // a full search.
  EXPECT_TRUE(out.model.constraints().empty());
  for (const VarRef& v : out.model.env().variables()) ASSERT_EQ(v.vtype(), Vtype::Binary) << v.name();

  // best starts at infinity, so the first value is always taken by the else branch; later values
  // near best join the tie list, and a strictly lower, not-near value restarts it.
  double best = std::numeric_limits<double>::infinity();
  std::vector<Assignment> argmin;
  for (const Assignment& a : all_assignments(out.model.env())) {
    const double value = evaluate(out.model, one_sample(a)).objective;
    if (std::isfinite(best) && near(value, best)) {
      argmin.push_back(a);
    } else if (value < best) {
      best = value;
      argmin = {a};
    }
  }
  ASSERT_FALSE(argmin.empty());
  // Every tied minimiser, not only one, must map back to an optimal feasible point, so the penalty
  // may not make a wrong point tie with the right one.
  for (const Assignment& a : argmin) {
    const Solution back = BackwardRegistry::shared().backward(out.record, one_sample(a));
    const Evaluated e = evaluate(original, back);
    EXPECT_TRUE(e.feasible) << back.sample_text(0);
    EXPECT_TRUE(near(e.objective, *optimum))
        << back.sample_text(0) << ": " << e.objective << " vs " << *optimum;
    // The backward steps restore the input's sense, undoing the change to minimisation.
    EXPECT_EQ(back.sense(), original.sense());
  }
}

struct PipelineCase {
  const char* label;
  std::function<Model()> build;
};

class ConstrainedToUnconstrained : public BuiltinPipelines,
                                   public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(ConstrainedToUnconstrained, MinimumMapsBackToAnOptimalFeasiblePoint) {
  // A penalty factor of 10.0 is used for every case.
  expect_minimum_maps_to_optimum(GetParam().build(), constrained_to_unconstrained_pipeline(10.0));
}

INSTANTIATE_TEST_SUITE_P(
    Models, ConstrainedToUnconstrained,
    ::testing::Values(
        // Max s1 + s2 subject to -s1 - s2 <= 1: the answer is s = (1, 1).
        PipelineCase{"spin_max",
                     [] {
                       ArcEnv env;
                       VarRef s1 = var(env, "s1", Vtype::Spin);
                       VarRef s2 = var(env, "s2", Vtype::Spin);
                       Model m(std::nullopt, Sense::Max, env);
                       m.set_objective(linear(env, {{s1, 1.0}, {s2, 1.0}}));
                       constrain(m, "c", linear(env, {{s1, -1.0}, {s2, -1.0}}), Comparator::Le, 1.0);
                       return m;
                     }},
        PipelineCase{"knapsack",
                     [] {
                       ArcEnv env;
                       VarRef a = var(env, "a", Vtype::Binary);
                       VarRef b = var(env, "b", Vtype::Binary);
                       VarRef c = var(env, "c", Vtype::Binary);
                       Model m(std::nullopt, Sense::Max, env);
                       m.set_objective(linear(env, {{a, 3.0}, {b, 4.0}, {c, 5.0}}));
                       constrain(m, "w", linear(env, {{a, 2.0}, {b, 3.0}, {c, 4.0}}), Comparator::Le, 5.0);
                       return m;
                     }},
        PipelineCase{"integers_ge_eq",
                     [] {
                       ArcEnv env;
                       VarRef x = integer(env, "x", -2, 3);
                       VarRef y = integer(env, "y", 1, 4);
                       VarRef z = var(env, "z", Vtype::Binary);
                       Model m(std::nullopt, Sense::Min, env);
                       Expression obj = linear(env, {{x, 2.0}, {y, -1.0}, {z, 3.0}}, 1.0);
                       obj.add_assign_owned(product(x, z, -1.0));
                       m.set_objective(std::move(obj));
                       constrain(m, "ge", linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Ge, 3.0);
                       constrain(m, "eq", linear(env, {{y, 1.0}, {z, 2.0}}), Comparator::Eq, 3.0);
                       return m;
                     }},
        PipelineCase{"spin_and_integer",
                     [] {
                       ArcEnv env;
                       VarRef s = var(env, "s", Vtype::Spin);
                       VarRef n = integer(env, "n", 0, 2);
                       Model m(std::nullopt, Sense::Min, env);
                       m.set_objective(linear(env, {{s, 1.0}, {n, -1.0}}));
                       constrain(m, "le", linear(env, {{s, 2.0}, {n, 1.0}}), Comparator::Le, 1.0);
                       return m;
                     }}),
    [](const auto& info) { return std::string(info.param.label); });

// Unconstrained Max model with spin, integer and binary variables plus a spin-integer product, run
// through the pipeline that has no penalty step.
TEST_F(BuiltinPipelines, ToBinaryMinimizationKeepsEveryValue) {
  ArcEnv env;
  VarRef s = var(env, "s", Vtype::Spin);
  VarRef n = integer(env, "n", -1, 2);
  VarRef x = var(env, "x", Vtype::Binary);
  Model m(std::nullopt, Sense::Max, env);
  Expression obj = linear(env, {{s, 2.0}, {n, 1.0}, {x, -1.0}});
  obj.add_assign_owned(product(s, n, 1.5));
  m.set_objective(std::move(obj));
  expect_minimum_maps_to_optimum(m, to_binary_minimization_pipeline());

  // Every assignment of the result maps back to one with the negated value.
  const TransformationOutput out = PassManager({PassListElement(to_binary_minimization_pipeline())}).run(m);
  // Every assignment, not only the minima, maps back with the negated objective, since only the
  // sense change alters values.
  for (const Assignment& a : all_assignments(out.model.env())) {
    const Solution back = BackwardRegistry::shared().backward(out.record, one_sample(a));
    EXPECT_TRUE(near(evaluate(m, back).objective, -evaluate(out.model, one_sample(a)).objective));
  }
}

TEST_F(BuiltinPipelines, StepsAndRendering) {
  // Rendering shows the pipeline name, then each step indented on its own line with a marker for
  // analysis or transformation.
  EXPECT_EQ(
      to_binary_minimization_pipeline()->render(0),
      "🛢️ to-binary-minimization  \n  🔎 check-specs\n  ⚙️ change-sense\n  ⚙️ binary-spin\n"
      "  ⚙️ integer-to-binary");
  const auto pipeline = constrained_to_unconstrained_pipeline(2.0);
  std::vector<std::string> names;
  for (const PassListElement& p : pipeline->steps) names.emplace_back(p.name());
  // Order matters: ge-to-le comes before le-to-eq, min-value-for-constraint right before le-to-eq,
  // and max-bias before the penalty step.
  EXPECT_EQ(names, (std::vector<std::string>{"check-specs", "binary-spin", "change-sense", "specs",
                                             "ge-to-le-constraints", "min-value-for-constraint",
                                             "le-to-eq-constraints", "integer-to-binary", "max-bias",
                                             "equality-constraints-to-quadratic-penalty"}));
  // Starting from an empty satisfied set, the check passing means each step's requirements are met
  // by steps earlier in the list.
  SatisfiedSet satisfied;
  EXPECT_NO_THROW(PassManager::check_requirements(pipeline->steps, satisfied));
}

TEST_F(BuiltinPipelines, RefusesRealVariablesAndQuadraticConstraints) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  Model m(std::nullopt, Sense::Min, env);
  constrain(m, "q", product(x, y, 1.0), Comparator::Le, 1.0);
  // check-specs in the pipeline refuses a degree-2 constraint with an analysis error before any
  // transformation runs.
  expect_error([&] { PassManager({PassListElement(constrained_to_unconstrained_pipeline(1.0))}).run(m); },
               ErrorKind::AnalysisPass,
               "error in Analysis pass 'check-specs': model specs do not match the requirements:\n"
               "  max constraint degree is '2', expected '1'\n");
}

}  // namespace
}  // namespace qvm

namespace qvm {
namespace {

TEST_F(BuiltinPipelines, RegistersTheSevenBuiltinBackwardSteps) {
  // The seven transformation ids; analyses have no backward steps.
  for (const char* id : {"quorvelmodel::binary-spin", "quorvelmodel::change-sense",
                         "quorvelmodel::equality-constraints-to-quadratic-penalty",
                         "quorvelmodel::ge-to-le-constraints", "quorvelmodel::integer-to-binary",
                         "quorvelmodel::le-to-eq-constraints", "quorvelmodel::reduce-inverted-binary"}) {
    EXPECT_TRUE(BackwardRegistry::shared().contains(id)) << id;
  }
}

// A new pass of the type; check-specs with specs that every model meets.
template <typename T>
PassListElement builtin_pass() {
  // Picks constructor arguments for the passes that need them; every other pass is built with no
  // arguments.
  if constexpr (std::is_same_v<T, CheckModelSpecsAnalysis>) {
    return PassListElement::make<T>(ModelSpecs{});
  } else if constexpr (std::is_same_v<T, BinarySpinPass>) {
    return PassListElement::make<T>(Vtype::Spin, std::nullopt);
  } else if constexpr (std::is_same_v<T, ChangeSensePass>) {
    return PassListElement::make<T>(Sense::Max);
  } else if constexpr (std::is_same_v<T, EqualityConstraintsToQuadraticPenaltyPass>) {
    return PassListElement::make<T>(1.0);
  } else {
    return PassListElement::make<T>();
  }
}

// The table's rows: every pass has the kind and id of its row, an analysis
// caches its row's result type under that id, and a transformation's
// backward step is registered under it.
TEST(BuiltinPassTable, RowsAgreeWithThePasses) {
  ArcEnv env;
  Model model(std::string("m"), Sense::Min, env);
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  // A one-term objective gives each analysis a non-trivial model to run on.
  model.set_objective(x.mul_f64(2.0));
  std::vector<std::string> ids;
// Defines one check block per table kind, then includes the .def file, whose rows expand into
// these blocks in table order.
#define QVM_BUILTIN_ANALYSIS(Type, Id, Result)                          \
  {                                                                     \
    const PassListElement element = builtin_pass<Type>();               \
    EXPECT_EQ(element.kind(), PassKind::Analysis) << Id;                \
    EXPECT_EQ((*element.get_if<AnalysisPass>())->id(), Id);             \
    const TransformationOutput out = PassManager({element}).run(model); \
    EXPECT_NE(out.context.get<Result>(Id), nullptr) << Id;              \
    ids.emplace_back(Id);                                               \
  }
#define QVM_BUILTIN_TRANSFORMATION(Type, Id)                      \
  {                                                               \
    const PassListElement element = builtin_pass<Type>();         \
    EXPECT_EQ(element.kind(), PassKind::Transformation) << Id;    \
    EXPECT_EQ((*element.get_if<TransformationPass>())->id(), Id); \
    EXPECT_TRUE(BackwardRegistry().contains(Id)) << Id;           \
    ids.emplace_back(Id);                                         \
  }
#include "transform/passes/builtin_passes.def"
  // The list follows the table's rows: four analyses, then the seven transformations registered
  // for backward steps.
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "quorvelmodel::check-specs", "quorvelmodel::max-bias",
                     "quorvelmodel::min-value-for-constraint", "quorvelmodel::specs",
                     "quorvelmodel::integer-to-binary", "quorvelmodel::binary-spin",
                     "quorvelmodel::change-sense", "quorvelmodel::equality-constraints-to-quadratic-penalty",
                     "quorvelmodel::ge-to-le-constraints", "quorvelmodel::le-to-eq-constraints",
                     "quorvelmodel::reduce-inverted-binary"}));
}

}  // namespace
}  // namespace qvm
