// The binary-spin pass: exact rewrites in both directions (checked over all
// assignments), names and their order, the inverted partner, failures and
// the artifact's stored form.
#include <gtest/gtest.h>

#include "pass_test_util.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/passes/reduce_inverted_binary.hpp"
#include "util/sqids.hpp"

namespace qvm {
namespace {

using namespace pass_test;

TEST(BinarySpinPass, ToSpinIsExactOverAllAssignmentsIncludingInvertedPartners) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef y = var(env, "y", Vtype::Binary);
  VarRef n = integer(env, "n", 0, 2);
  // not_x is x's inverted partner. It takes part in both the objective and the constraint, so the
  // rewrite has to cover it too.
  VarRef not_x = x.invert();
  Model model(std::nullopt, Sense::Min, env);
  Expression obj = linear(env, {{x, 3.0}, {not_x, 2.0}, {y, -1.0}, {n, 1.0}}, 0.5);
  obj.add_assign_owned(product(x, y, 4.0));
  obj.add_assign_owned(product(not_x, n, -1.5));
  model.set_objective(std::move(obj));
  constrain(model, "c", linear(env, {{x, 1.0}, {not_x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0);

  // The target is Spin with no prefix given, and the new names come out as s_ followed by the old
  // name.
  const TransformationOutput out =
      run_one(model, PassListElement::make<BinarySpinPass>(Vtype::Spin, std::nullopt));
  // x and y replaced in environment order; the inverted partner went with x.
  EXPECT_EQ(names_of(out.model.env()), (std::vector<std::string>{"n", "s_x", "s_y"}));
  // The original and rewritten models are compared over all assignments.
  expect_exact_rewrite(model, out);
}

TEST(BinarySpinPass, PartnerLinksOfRemovedInvertedBinariesAreIgnored) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  VarRef not_x = x.invert();
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{not_x, 1.0}}));
  ReduceInvertedBinaryPass::forward(model);  // removes ~x; x keeps its link
  const BinarySpinArtifact artifact =
      BinarySpinPass::forward(BinarySpinPass(Vtype::Spin, std::nullopt), model);
  // Only x gets a mapping, even though x still links to the removed partner.
  EXPECT_EQ(artifact.map.size(), 1u);
  EXPECT_EQ(names_of(env), std::vector<std::string>{"s_x"});
}

// The prefix "b" names the binaries b_s and b_t. The binary x is untouched and keeps first place.
TEST(BinarySpinPass, ToBinaryIsExactOverAllAssignments) {
  ArcEnv env;
  VarRef s = var(env, "s", Vtype::Spin);
  VarRef t = var(env, "t", Vtype::Spin);
  VarRef x = var(env, "x", Vtype::Binary);
  Model model(std::nullopt, Sense::Max, env);
  Expression obj = linear(env, {{s, 2.0}, {t, -1.0}, {x, 1.0}});
  obj.add_assign_owned(product(s, t, 3.0));
  model.set_objective(std::move(obj));
  constrain(model, "ge", linear(env, {{s, 1.0}, {t, 1.0}}), Comparator::Ge, 0.0);

  const TransformationOutput out =
      run_one(model, PassListElement::make<BinarySpinPass>(Vtype::Binary, std::string("b")));
  EXPECT_EQ(names_of(out.model.env()), (std::vector<std::string>{"x", "b_s", "b_t"}));
  expect_exact_rewrite(model, out);
}

TEST(BinarySpinPass, ArtifactFollowsEnvironmentOrderAndFallsBackOnTakenNames) {
  ArcEnv env;
  // Creation order differs from name order.
  VarRef z = var(env, "z", Vtype::Spin);
  VarRef a = var(env, "a", Vtype::Spin);
  var(env, "b_a", Vtype::Binary);  // takes the name a would get
  VarRef m = var(env, "m", Vtype::Spin);
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{z, 1.0}, {a, 1.0}, {m, 1.0}}));

  const BinarySpinArtifact artifact = BinarySpinPass::forward(BinarySpinPass(Vtype::Binary, "b"), model);
  // The fallback appends "_" plus the sqids encoding of a's id to the taken name, so its exact
  // text depends on a's id.
  const std::string fallback = "b_a_" + sqids_encode_one(a.id());
  EXPECT_EQ(artifact.map,
            (std::vector<std::pair<std::string, std::string>>{{"z", "b_z"}, {"a", fallback}, {"m", "b_m"}}));
  EXPECT_EQ(artifact.old_vtype, Vtype::Spin);
  EXPECT_EQ(artifact.new_vtype, Vtype::Binary);
  // b_a keeps its place. The replacements are appended in creation order z, a, m, not in name
  // order.
  EXPECT_EQ(names_of(env), (std::vector<std::string>{"b_a", "b_z", fallback, "b_m"}));
  // s = 1 - 2 b.
  const VarRef bz = env.get_variable("b_z");
  // Substituting s = 1 - 2b turns z's coefficient 1 into -2 on b_z and adds 1 to the offset. The
  // three spins give an offset of 3.
  EXPECT_EQ(model.objective().get_linear(bz.id()), -2.0);
  EXPECT_EQ(model.objective().offset(), 3.0);

  // The stored form keeps every pair, in order.
  const BinarySpinArtifact decoded = BinarySpinArtifact::decode(artifact.encode());
  EXPECT_EQ(decoded.map, artifact.map);
  EXPECT_EQ(decoded.old_vtype, Vtype::Spin);
  EXPECT_EQ(decoded.new_vtype, Vtype::Binary);
}

TEST(BinarySpinPass, RefusesOtherTargetsBeforeAnyChange) {
  ArcEnv env;
  VarRef x = var(env, "x", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{x, 1.0}}));
  expect_error([&] { BinarySpinPass::forward(BinarySpinPass(Vtype::Integer, std::nullopt), model); },
               ErrorKind::Compilation,
               "compilation error: BinarySpinPass: unsupported target vtype 'Integer'");
  // The environment still holds only x, so the error came before any change.
  EXPECT_EQ(names_of(env), std::vector<std::string>{"x"});
}

TEST(BinarySpinPass, BackwardRestoresOnlyColumnsOfTheRightKind) {
  BinarySpinArtifact artifact;
  artifact.map = {{"x", "s_x"}, {"y", "s_y"}, {"w", "s_w"}};
  artifact.old_vtype = Vtype::Binary;
  artifact.new_vtype = Vtype::Spin;
  Solution solution;
  solution.set_counts({1, 1});
  solution.add_real_column("r", {2.5, 3.5});
  solution.add_spin_column("s_x", std::vector<double>{1.0, -1.0}, std::nullopt);
  solution.add_binary_column("s_y", std::vector<double>{1.0, 0.0}, std::nullopt);  // wrong kind: dropped
  const Solution back = BinarySpinPass::backward(artifact, std::move(solution));
  // r passes through. s_x becomes x through b = (1 - s) / 2, so 1 maps to 0 and -1 to 1. The
  // missing s_w causes no error.
  EXPECT_EQ(back.column_names(), (std::vector<std::string>{"r", "x"}));
  EXPECT_EQ(back.column_by_name("x")->values(), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(back.column_by_name("x")->kind(), SampleKind::Binary);

  artifact.old_vtype = Vtype::Integer;  // a hand-made artifact
  Solution any;
  any.set_counts({1});
  // The source type is checked even when the solution has no columns.
  expect_error(
      [&] { BinarySpinPass::backward(artifact, std::move(any)); }, ErrorKind::TransformationPass,
      "error in Transformation pass 'binary-spin': artifact names the unsupported source type 'Integer'");
}

// Builds artifact bytes by hand: field 1 holds keys, field 2 values, fields 3 and 4 the old and
// new type names, all wrapped by seal_artifact.
Bytes sealed(const std::vector<std::string>& keys, const std::vector<std::string>& vals,
             std::string_view old_type, std::string_view new_type) {
  return seal_artifact(wire::encode_message([&](wire::Writer& w) {
    w.repeated_string(1, keys);
    w.repeated_string(2, vals);
    w.string(3, old_type);
    w.string(4, new_type);
  }));
}

TEST(BinarySpinArtifact, DecodePairsByPositionAndChecksTypeNames) {
  // Keys pair with values by position. z has no value and is dropped. The repeated x keeps its
  // first place but takes the later value, s3.
  const BinarySpinArtifact a =
      BinarySpinArtifact::decode(sealed({"x", "y", "x", "z"}, {"s1", "s2", "s3"}, "Binary", "Spin"));
  EXPECT_EQ(a.map, (std::vector<std::pair<std::string, std::string>>{{"x", "s3"}, {"y", "s2"}}));

  // Type names must match exactly, so lowercase "spin" and an empty name are both rejected.
  expect_error([] { BinarySpinArtifact::decode(sealed({}, {}, "Binary", "spin")); }, ErrorKind::Decoding,
               "decoding failed: Matching variant not found");
  expect_error([] { BinarySpinArtifact::decode(sealed({}, {}, "", "Spin")); }, ErrorKind::Decoding,
               "decoding failed: Matching variant not found");
  Bytes damaged = sealed({"x"}, {"s"}, "Binary", "Spin");
  // Cutting the last three bytes must still end in a ModelError.
  damaged.resize(damaged.size() - 3);
  EXPECT_THROW(BinarySpinArtifact::decode(damaged), ModelError);
}

TEST(BinarySpinArtifact, RegisteredStepChecksTheTag) {
  Solution solution;
  expect_error(
      [&] {
        BinarySpinPass::backward_erased(ErasedArtifact{"quorvelmodel::change-sense", {}},
                                        std::move(solution));
      },
      ErrorKind::Compilation,
      "compilation error: artifact type mismatch: expected 'quorvelmodel::binary-spin', found "
      "'quorvelmodel::change-sense'");
}

}  // namespace
}  // namespace qvm
