// The le-to-eq-constraints pass: slacks that keep exactly the feasible
// points (checked over all assignments), refusals before any change, names,
// the backward step and the artifact tag.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "pass_test_util.hpp"
#include "transform/passes/le_to_eq_constraints.hpp"
#include "transform/passes/min_value_for_constraint.hpp"

namespace qvm {
namespace {

using namespace pass_test;

// Runs the min-value-for-constraint analysis ahead of the le-to-eq pass in one manager, because
// the pass reads each constraint's least left-hand-side value from that analysis's cache; without
// it the pass refuses to run (see OtherFailures).
TransformationOutput run_le_to_eq(const Model& model) {
  PassList passes;
  passes.push_back(PassListElement::make<MinValueForConstraintAnalysis>());
  passes.push_back(PassListElement::make<LeToEqConstraintsPass>());
  return PassManager(std::move(passes)).run(model);
}

// Mixes binary, spin and integer variables with Le, Ge and quadratic constraints; every feasible
// assignment of the output must map back to a feasible input point with the same objective, and
// the set of points reached must equal the input's feasible set.
TEST(LeToEqConstraintsPass, KeepsExactlyTheFeasiblePoints) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef s = var(env, "s", Vtype::Spin);
  VarRef n = integer(env, "n", -1, 2);
  VarRef t = var(env, "t", Vtype::Spin);
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{x, 1.0}, {s, 2.0}, {n, -1.0}, {t, 1.0}}));
  // Over x in {0,1}, s in {-1,1} and n in {-1,...,2}, the side 2x - s + n takes only whole values,
  // so an integer slack can absorb it.
  constrain(model, "a", linear(env, {{x, 2.0}, {s, -1.0}, {n, 1.0}}), Comparator::Le, 1.0);
  // A product of a binary and an integer with a whole coefficient stays whole-valued, so quadratic
  // left-hand sides are accepted too.
  constrain(model, "b", product(x, n, 3.0), Comparator::Le, 2.0);
  constrain(model, "e", linear(env, {{x, 1.0}, {n, 1.0}}), Comparator::Ge, 0.0);
  // Binaries x + t' <= 1 written over spins: the coefficients are halves,
  // the side takes 0, 1 or 2.
  // (Constants stay on the left, as a substitution leaves them.)
  const auto keep_left = [&](const char* name, Expression lhs, double rhs) {
    model.constraints_mut().add(Constraint::from_parts(std::move(lhs), Comparator::Le, name, rhs, false));
  };
  keep_left("spins", linear(env, {{s, -0.5}, {t, -0.5}}, 1.0), 1.0);
  Expression spin_product = product(s, t, 0.5);
  spin_product.add_offset(0.5);  // 0 or 1
  keep_left("spin_product", std::move(spin_product), 0.0);
  // Four corners: s = t = -1 gives 0, mixed spins give 1, s = t = 1 gives 2; only x = 1 with both
  // spins up exceeds 2.
  constrain(model, "binary_spin", linear(env, {{x, 1.0}, {s, 0.5}, {t, 0.5}}, 1.0), Comparator::Le, 2.0);
  // Binaries x y + x <= 1 over spins: whole values 0, 1 or 2, but the least
  // value over the product's corners is -0.5; the slack starts at 0.
  Expression corners = product(s, t, 0.25);
  // Tracing the four spin corners gives 0 for s = 1 (either t), 1 for (-1, 1) and 2 for (-1, -1),
  // so the side is whole-valued even though the quarter and three-quarter coefficients are not.
  corners.add_assign_owned(linear(env, {{s, -0.75}, {t, -0.25}}, 0.75));
  keep_left("corners", std::move(corners), 1.0);

  const TransformationOutput out = run_le_to_eq(model);
  // The slack's bounds run from the least left-hand-side value, raised to a whole number (-0.5
  // becomes 0), up to the right-hand side 1.
  const Bounds corner_slack = out.model.env().get_variable("slack_corners").bounds();
  EXPECT_EQ(corner_slack, (Bounds{Bound::of(0.0), Bound::of(1.0)}));
  // Rounding -0.5 up can yield negative zero, which compares equal to 0.0; the sign bit check
  // makes sure a plain positive zero is stored.
  EXPECT_FALSE(std::signbit(corner_slack.lower.value));
  std::set<std::string> reached;
  // Enumerates the output's variables, slacks included, so every slack value is tried and
  // infeasible slack choices are skipped.
  for (const Assignment& t : all_assignments(out.model.env())) {
    const Evaluated after = evaluate(out.model, one_sample(t));
    if (!after.feasible) continue;
    // The backward step drops the slack columns, so the sample compares directly against the input
    // model.
    const Solution back = BackwardRegistry::shared().backward(out.record, one_sample(t));
    const Evaluated before = evaluate(model, back);
    EXPECT_TRUE(before.feasible) << back.sample_text(0);
    // Exact equality holds because slacks never enter the objective.
    EXPECT_EQ(before.objective, after.objective);
    reached.insert(back.sample_text(0));
  }
  std::set<std::string> feasible;
  // Enumerates the input model's variables to collect the true feasible set as sample text, the
  // same form as the reached set.
  for (const Assignment& m : all_assignments(env)) {
    const Solution sample = one_sample(m);
    if (evaluate(model, sample).feasible) feasible.insert(sample.sample_text(0));
  }
  // Equality shows the rewrite neither loses a feasible point nor lets an infeasible one through.
  EXPECT_EQ(reached, feasible);
}

// c1 gets the plain name slack_c1; c2's plain name is already taken, so a suffixed fallback is
// made; the Eq constraint gets no slack.
TEST(LeToEqConstraintsPass, AddsBoundedSlacksAndRecordsThem) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  // Occupies the name the pass would pick for c2, forcing the fallback path.
  var(env, "slack_c2", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  constrain(model, "c1", linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0);
  constrain(model, "eq", linear(env, {{x, 1.0}}), Comparator::Eq, 1.0);
  constrain(model, "c2", linear(env, {{x, -1.0}}), Comparator::Le, 0.0);

  const TransformationOutput out = run_le_to_eq(model);
  const Constraint& c1 = out.model.constraints().get("c1");
  const VarRef slack = out.model.env().get_variable("slack_c1");
  EXPECT_EQ(slack.vtype(), Vtype::Integer);
  EXPECT_EQ(slack.bounds(), (Bounds{Bound::of(0.0), Bound::of(1.0)}));
  EXPECT_EQ(c1.comparator(), Comparator::Eq);
  // Together with the -1 slack coefficient, these expectations read as x + y - slack_c1 = 0, with
  // slack_c1 confined to [0, 1].
  EXPECT_EQ(c1.rhs(), 0.0);
  EXPECT_EQ(c1.lhs().get_linear(slack.id()), -1.0);
  // The fallback slack is the last variable added to the output environment.
  const std::string fallback = out.model.env().variables().back().name();
  // rfind at position 0 returning 0 is a prefix test on the fallback name.
  EXPECT_EQ(fallback.rfind("slack_c2_", 0), 0u);
  // The least value of -x is -1 and the right-hand side is 0, giving bounds [-1, 0].
  EXPECT_EQ(out.model.env().variables().back().bounds(), (Bounds{Bound::of(-1.0), Bound::of(0.0)}));

  // One entry for the analysis and one for the transformation; only the second carries an
  // artifact.
  ASSERT_EQ(out.record.entries.size(), 2u);
  const auto& entry = std::get<PassEntry::Transform>(out.record.entries[1].value);
  EXPECT_EQ(entry.pass_id, "quorvelmodel::le-to-eq-constraints");
  EXPECT_EQ(entry.pass_name, "le-to-eq-constraints");
  // The artifact is tagged with the penalty pass's id rather than le-to-eq's own id; the backward
  // test relies on this tag.
  EXPECT_EQ(entry.artifact.type_tag(), "quorvelmodel::equality-constraints-to-quadratic-penalty");
  // Slack names are recorded in creation order, and the Eq constraint contributes none.
  EXPECT_EQ(LeToEqConstraintsArtifact::decode(entry.artifact.data()).slackvars,
            (std::vector<std::string>{"slack_c1", fallback}));
}

// Each case puts an acceptable constraint "ok" before a refused one; the pass must throw, leave
// "ok" as Le and create no slack for it, so every constraint is checked before any is rewritten.
TEST(LeToEqConstraintsPass, RefusesLeftHandSidesWithFractionalValuesBeforeAnyChange) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  VarRef r = env.add_variable("r", Vtype::Real, LazyBounds::of(Bound::of(0.0), Bound::of(1.0)));
  const auto message = [](const char* name) {
    return std::string("error in Transformation pass 'le-to-eq-constraints': constraint '") + name +
           "' has a left-hand side that can take values that are not whole numbers (a coefficient that is "
           "not "
           "whole or a variable that is not integer-valued); an integer slack variable cannot represent it.";
  };
  struct Case {
    const char* name;
    Expression lhs;
  };
  VarRef s = var(env, "s", Vtype::Spin);
  VarRef t = var(env, "t", Vtype::Spin);
  VarRef n = integer(env, "n", -2, 2);
  // spin_quarter takes 0.5, 0, 1 and 0.5 at the spin corners; integer_half steps by halves over n;
  // real_in_product is refused because r is real-valued.
  const std::vector<Case> cases{{"half", linear(env, {{x, 0.5}, {y, 1.0}})},
                                {"real", linear(env, {{x, 1.0}, {r, 1.0}})},
                                {"offset", linear(env, {{x, 1.0}}, 0.5)},
                                {"product", product(x, y, 1.5)},
                                // Whole steps, but a half from the lowest values: -0.5 or 0.5.
                                {"spin_half", linear(env, {{s, 0.5}})},
                                {"spin_halves", linear(env, {{s, 0.5}, {t, 0.5}, {x, 1.0}}, 0.5)},
                                // Steps of a half: 0, 0.5, 1.
                                {"spin_quarter", linear(env, {{s, 0.25}, {t, -0.25}}, 0.5)},
                                {"integer_half", linear(env, {{n, 0.5}})},
                                {"spin_product", product(s, t, 0.25)},
                                {"real_in_product", product(r, x, 1.0)}};
  for (const Case& c : cases) {
    Model model(std::nullopt, Sense::Min, env);
    constrain(model, "ok", linear(env, {{x, 1.0}}), Comparator::Le, 1.0);
    model.constraints_mut().add(Constraint::from_parts(c.lhs, Comparator::Le, c.name, 1.0, false));
    // The analysis is computed directly so forward can be called without a pass manager.
    MinConstraintValues least = MinValueForConstraintAnalysis::compute(model.constraints());
    expect_error([&] { LeToEqConstraintsPass::forward(model, least); }, ErrorKind::TransformationPass,
                 message(c.name));
    EXPECT_EQ(model.constraints().get("ok").comparator(), Comparator::Le);
    EXPECT_FALSE(env.contains_name("slack_ok"));
  }
}

TEST(LeToEqConstraintsPass, OtherFailures) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  constrain(model, "c1", linear(env, {{x, 1.0}}), Comparator::Le, 1.0);
  // An empty cache of least values fails on the first constraint's lookup.
  expect_error([&] { LeToEqConstraintsPass::forward(model, MinConstraintValues{}); },
               ErrorKind::NoConstraintForKey,
               "no constraint for key: cache does not contain an entry for constraint 'c1'");
  // Running the pass alone fails the manager's requirement check before the pass runs.
  expect_error(
      [&] { run_one(model, PassListElement::make<LeToEqConstraintsPass>()); }, ErrorKind::Compilation,
      "compilation error: pass 'le-to-eq-constraints' requires 'quorvelmodel::min-value-for-constraint' to "
      "be satisfied first");
  PassContext empty;
  expect_error([&] { LeToEqConstraintsPass().step(model, empty); }, ErrorKind::Compilation,
               "compilation error: missing analysis pass 'quorvelmodel::min-value-for-constraint'");
  // The left-hand side x is whole-valued; only the right-hand side 2.5 is not, and that alone is
  // refused.
  Model half(std::nullopt, Sense::Min, env);
  constrain(half, "h", linear(env, {{x, 1.0}}), Comparator::Le, 2.5);
  EXPECT_THROW(run_le_to_eq(half), ModelError);
}

// The artifact lists a slack name that the solution lacks; names absent from the solution are
// passed over without error.
TEST(LeToEqConstraintsPass, BackwardDropsSlacksAndMergesUnderThePenaltyTag) {
  LeToEqConstraintsArtifact artifact{{"slack_c1", "slack_gone"}};
  Solution s;
  // After slack_c1 is dropped, both samples read x = 1, y = 0, so they merge into one sample with
  // counts 1 + 3 = 4.
  s.set_counts({1, 3});
  s.add_binary_column("x", std::vector<double>{1, 1}, std::nullopt);
  s.add_integer_column("slack_c1", std::vector<double>{0, 1}, std::nullopt);
  s.add_binary_column("y", std::vector<double>{0, 0}, std::nullopt);
  const Solution back = LeToEqConstraintsPass::backward_erased(
      ErasedArtifact{std::string(kLeToEqArtifactTag), artifact.encode()}, std::move(s));
  EXPECT_EQ(back.column_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(back.counts(), (std::vector<std::uint64_t>{4}));

  Solution t;
  expect_error(
      [&] {
        // Passing the pass's own id instead of the artifact tag triggers the type-mismatch error.
        LeToEqConstraintsPass::backward_erased(ErasedArtifact{std::string(kLeToEqId), {}}, std::move(t));
      },
      ErrorKind::Compilation,
      "compilation error: artifact type mismatch: expected "
      "'quorvelmodel::equality-constraints-to-quadratic-penalty', "
      "found 'quorvelmodel::le-to-eq-constraints'");
}

}  // namespace
}  // namespace qvm
