// The passes that rewrite without new variables: change-sense, ge-to-le,
// reduce-inverted-binary and the quadratic penalty; each checked over all
// assignments, with its failures and its stored artifact.
#include <gtest/gtest.h>

#include "pass_test_util.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "transform/passes/ge_to_le_constraints.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/reduce_inverted_binary.hpp"

namespace qvm {
namespace {

using namespace pass_test;

// Builds a model with one constraint per comparator over two binaries, an integer in [-1, 2] and
// the inverted x, with an objective offset of -2.
struct Fixture {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  VarRef n = integer(env, "n", -1, 2);
  // The inverted x enters expressions as a separate variable linked to x.
  VarRef not_x = x.invert();

  Model model(Sense sense) const {
    Model m(std::nullopt, sense, env);
    Expression obj = linear(env, {{x, 3.0}, {y, -2.0}, {n, 1.5}, {not_x, 2.0}}, -2.0);
    obj.add_assign_owned(product(x, n, -1.0));
    m.set_objective(std::move(obj));
    constrain(m, "ge", linear(env, {{x, 1.0}, {n, 2.0}}), Comparator::Ge, 1.0);
    constrain(m, "le", linear(env, {{y, 1.0}, {not_x, 1.0}}), Comparator::Le, 1.0);
    constrain(m, "eq", linear(env, {{x, 1.0}, {y, 1.0}, {n, 1.0}}), Comparator::Eq, 2.0);
    return m;
  }
};

TEST(ChangeSensePass, NegatesTheObjectiveAndBackwardNegatesObjectiveValues) {
  Fixture f;
  const Model max = f.model(Sense::Max);
  const TransformationOutput out = run_one(max, PassListElement::make<ChangeSensePass>(Sense::Min));
  EXPECT_EQ(out.model.sense(), Sense::Min);
  // The -2 offset is negated to 2.
  EXPECT_EQ(out.model.objective().offset(), 2.0);
  // The factor -1 asks that every assignment keeps its feasibility and has its objective negated.
  expect_exact_rewrite(max, out, -1.0);
  EXPECT_EQ(
      ChangeSenseArtifact::decode(std::get<PassEntry::Transform>(out.record.entries[0].value).artifact.data())
          .did_change,
      true);

  Model same = f.model(Sense::Min);
  // Forward with the sense the model already has is a no-op: the flag is false and the offset
  // stays -2.
  const ChangeSenseArtifact unchanged = ChangeSensePass::forward(Sense::Min, same);
  EXPECT_FALSE(unchanged.did_change);
  EXPECT_EQ(same.objective().offset(), -2.0);

  Solution s(Sense::Min);
  s.set_counts({1, 1});
  s.set_obj_values(std::vector<double>{1.0, -4.0});
  s.set_raw_energies(std::vector<double>{5.0, 6.0});
  // Backward negates objective values but leaves raw energies alone, and flips the sense back to
  // Max.
  const Solution back = ChangeSensePass::backward(ChangeSenseArtifact{true}, std::move(s));
  EXPECT_EQ(*back.obj_values(), (std::vector<double>{-1.0, 4.0}));
  EXPECT_EQ(*back.raw_energies(), (std::vector<double>{5.0, 6.0}));
  EXPECT_EQ(back.sense(), Sense::Max);
}

TEST(ChangeSenseArtifact, StoredForm) {
  for (bool flag : {false, true}) {
    const Bytes blob = ChangeSenseArtifact{flag}.encode();
    const MessageBytes message = BlobEnvelope::open(blob);
    // false stores an empty message and true a two-byte one inside the envelope.
    EXPECT_EQ(to_bytes(message.bytes()), (flag ? Bytes{0x08, 0x01} : Bytes{}));
    EXPECT_EQ(ChangeSenseArtifact::decode(blob).did_change, flag);
  }
  // A different value in the same place still reads as true, while a payload of another shape is
  // refused with ModelError.
  EXPECT_TRUE(ChangeSenseArtifact::decode(seal_artifact(Bytes{0x08, 0x02})).did_change);
  EXPECT_THROW(ChangeSenseArtifact::decode(seal_artifact(Bytes{0x0a, 0x00})), ModelError);
}

// x + 2n >= 1 becomes -x - 2n <= -1; Le and Eq constraints are left as they are.
TEST(GeToLeConstraintsPass, NegatesBothSidesOfGeConstraintsOnly) {
  Fixture f;
  const Model model = f.model(Sense::Min);
  const TransformationOutput out = run_one(model, PassListElement::make<GeToLeConstraintsPass>());
  const Constraint& ge = out.model.constraints().get("ge");
  EXPECT_EQ(ge.comparator(), Comparator::Le);
  EXPECT_EQ(ge.rhs(), -1.0);
  EXPECT_EQ(ge.lhs().get_linear(f.n.id()), -2.0);
  EXPECT_EQ(out.model.constraints().get("le").comparator(), Comparator::Le);
  EXPECT_EQ(out.model.constraints().get("eq").comparator(), Comparator::Eq);
  expect_exact_rewrite(model, out);
  // The pass stores an empty artifact; its backward step needs nothing.
  EXPECT_TRUE(std::get<PassEntry::Transform>(out.record.entries[0].value).artifact.data().empty());
}

TEST(ReduceInvertedBinaryPass, ReplacesEveryInvertedBinaryByOneMinusItsPartner) {
  Fixture f;
  // An inverted binary absent from the model; the output environment keeps u and loses only the
  // inverted variables.
  VarRef unused = var(f.env, "u", Vtype::Binary).invert();
  const Model model = f.model(Sense::Min);
  const TransformationOutput out = run_one(model, PassListElement::make<ReduceInvertedBinaryPass>());
  EXPECT_EQ(names_of(out.model.env()), (std::vector<std::string>{"x", "y", "n", "u"}));
  expect_exact_rewrite(model, out);
  (void)unused;

  // 3 ~x + 2 x = 3 - x.
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  Model small(std::nullopt, Sense::Min, env);
  small.set_objective(linear(env, {{x.invert(), 3.0}, {x, 2.0}}));
  ReduceInvertedBinaryPass::forward(small);
  EXPECT_EQ(small.objective().offset(), 3.0);
  EXPECT_EQ(small.objective().get_linear(x.id()), -1.0);
  EXPECT_EQ(names_of(env), std::vector<std::string>{"x"});
}

TEST(ReduceInvertedBinaryPass, AnInvertedBinaryWithoutItsPartnerIsAnOrderlyError) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  VarRef not_x = x.invert();
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{not_x, 2.0}, {y, 1.0}}));
  // Its partner x is gone, so the inverted variable's link points at a missing id.
  model.substitute(x, y.to_expression());  // x goes, ~x stays with a dangling link
  expect_error([&] { ReduceInvertedBinaryPass::forward(model); }, ErrorKind::VariableNotExisting,
               "variable does not exist: " + std::to_string(x.id()));
  // The error leaves the objective untouched.
  EXPECT_EQ(model.objective().get_linear(not_x.id()), 2.0);
}

// For every assignment: the penalised objective never rewards a violation
// and equals the original objective exactly at feasible points.
void expect_penalty_dominates(const Model& model, const Model& penalised) {
  // Each assignment is compared between the input and the penalised model, in the direction of the
  // model's sense.
  for (const Assignment& a : all_assignments(model.env())) {
    const Solution sample = one_sample(a);
    const Evaluated before = evaluate(model, sample);
    const double after = evaluate(penalised, sample).objective;
    if (before.feasible) {
      EXPECT_TRUE(near(after, before.objective)) << sample.sample_text(0);
    } else if (model.sense() == Sense::Min) {
      EXPECT_GT(after, before.objective) << sample.sample_text(0);
    } else {
      EXPECT_LT(after, before.objective) << sample.sample_text(0);
    }
  }
}

TEST(EqualityConstraintsToQuadraticPenaltyPass, PenaltiesNeverRewardViolationsInEitherSense) {
  for (Sense sense : {Sense::Min, Sense::Max}) {
    Fixture f;
    Model model = f.model(sense);
    model.constraints_mut().remove("ge");
    model.constraints_mut().remove("le");
    // Since x + ~x is always 1, this equality holds exactly when y = 0.
    constrain(model, "eq2", linear(f.env, {{f.x, 1.0}, {f.not_x, 1.0}, {f.y, -1.0}}), Comparator::Eq, 1.0);
    // The max-bias analysis is supplied as the prerequisite the penalty pass reads.
    const TransformationOutput out =
        run_one(model, PassListElement::make<EqualityConstraintsToQuadraticPenaltyPass>(2.0),
                {PassListElement::make<MaxBiasAnalysis>()});
    EXPECT_TRUE(out.model.constraints().empty());
    EXPECT_EQ(out.model.sense(), sense);
    expect_penalty_dominates(model, out.model);
  }
}

TEST(EqualityConstraintsToQuadraticPenaltyPass, FactorAndFailures) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  constrain(model, "c", linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Eq, 1.0);
  Model scaled = model.clone();
  // 20 (x + y - 1)^2 = 20 - 20 x - 20 y + 40 x y over binaries.
  EqualityConstraintsToQuadraticPenaltyPass::forward(scaled, MaxBias{2.0}, 10.0);
  EXPECT_EQ(scaled.objective().offset(), 20.0);
  EXPECT_EQ(scaled.objective().get_linear(x.id()), -20.0);
  EXPECT_EQ(scaled.objective().get_quadratic(x.id(), y.id()), 40.0);
  Model zero_bias = model.clone();
  // With a max bias of 0 the weight comes out as the factor 5 itself rather than 0.
  EqualityConstraintsToQuadraticPenaltyPass::forward(zero_bias, MaxBias{0.0}, 5.0);
  EXPECT_EQ(zero_bias.objective().offset(), 5.0);

  constrain(model, "d", linear(env, {{x, 1.0}}), Comparator::Le, 1.0);
  // Any remaining inequality makes the pass refuse, and the checks below show it refuses before
  // moving the equality into the objective.
  expect_error([&] { EqualityConstraintsToQuadraticPenaltyPass::forward(model, MaxBias{1.0}, 1.0); },
               ErrorKind::Internal,
               "internal QuorvelModel error: 'cannot move inequality constraints to objective. Transform "
               "inequality constraints to equality constraints first.'");
  EXPECT_EQ(model.constraints().size(), 2u);
  EXPECT_EQ(model.objective().linear().size(), 0u);

  PassContext empty;
  expect_error([&] { EqualityConstraintsToQuadraticPenaltyPass(1.0).step(model, empty); },
               ErrorKind::Compilation, "compilation error: missing analysis pass 'quorvelmodel::max-bias'");
}

TEST(EmptyArtifactSteps, ReturnSolutionsUnchangedAndCheckTheirTag) {
  using Step = Solution (*)(const ErasedArtifact&, Solution);
  // Three backward steps with empty artifacts, each paired with the tag it expects.
  const std::vector<std::pair<std::string_view, Step>> steps{
      {kGeToLeId, &GeToLeConstraintsPass::backward_erased},
      {kQuadraticPenaltyId, &EqualityConstraintsToQuadraticPenaltyPass::backward_erased},
      {kReduceInvertedBinaryId, &ReduceInvertedBinaryPass::backward_erased}};
  for (const auto& [id, step] : steps) {
    Solution s;
    s.set_counts({2, 1});
    s.add_binary_column("x", std::vector<double>{1, 1}, std::nullopt);
    const Solution same = step(ErasedArtifact{std::string(id), {}}, std::move(s));
    EXPECT_EQ(same.counts(), (std::vector<std::uint64_t>{2, 1}));
    Solution t;
    // A foreign tag is refused even though the artifact is empty.
    EXPECT_THROW(step(ErasedArtifact{"quorvelmodel::binary-spin", {}}, std::move(t)), ModelError) << id;
  }
}

}  // namespace
}  // namespace qvm
