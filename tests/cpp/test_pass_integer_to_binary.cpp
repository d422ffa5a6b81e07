// The integer-to-binary pass: weights, exact rewrites over all assignments,
// constants for equal bounds, refused ranges, the backward step's merging
// and failures, and the artifact's stored form.
#include <gtest/gtest.h>

#include "pass_test_util.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/integer_to_binary.hpp"

namespace qvm {
namespace {

using namespace pass_test;

TEST(IntegerToBinaryPass, WeightsReachEveryValueOfTheRangeAndNoMore) {
  const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> table{
      {1, {1}},
      {2, {1, 1}},
      {3, {1, 2}},
      {5, {1, 2, 2}},
      {7, {1, 2, 4}},
      {8, {1, 2, 4, 1}},
      {100, {1, 2, 4, 8, 16, 32, 37}}};
  for (const auto& [range, expected] : table)
    EXPECT_EQ(IntegerToBinaryPass::weights(range), expected) << range;
  const std::int64_t largest = (std::int64_t{1} << 62) - 1;
  const auto w = IntegerToBinaryPass::weights(largest);
  EXPECT_EQ(w.size(), 62u);
  std::int64_t sum = 0;
  for (std::int64_t x : w) sum += x;
  EXPECT_EQ(sum, largest);
}

TEST(IntegerToBinaryPass, IsExactOverAllAssignments) {
  ArcEnv env;
  VarRef x = integer(env, "x", -3, 4);
  VarRef y = integer(env, "y", 2, 5);
  VarRef b = var(env, "b", Vtype::Binary);
  VarRef c = integer(env, "c", 7, 7);  // a constant: no binaries
  Model model(std::nullopt, Sense::Min, env);
  Expression obj = linear(env, {{x, 1.5}, {y, -2.0}, {b, 1.0}, {c, 1.0}});
  obj.add_assign_owned(product(x, y, 0.25));
  model.set_objective(std::move(obj));
  constrain(model, "c1", linear(env, {{x, 1.0}, {y, 1.0}, {c, 1.0}}), Comparator::Le, 12.0);

  const TransformationOutput out = run_one(model, Pass::make<IntegerToBinaryPass>());
  EXPECT_EQ(names_of(out.model.env()),
            (std::vector<std::string>{"b", "x_b0", "x_b1", "x_b2", "y_b0", "y_b1"}));
  expect_exact_rewrite(model, out);
}

TEST(IntegerToBinaryPass, ArtifactRecordsWeightsAndOffsets) {
  ArcEnv env;
  VarRef x = integer(env, "x", 2, 5);
  VarRef k = integer(env, "k", -4, -4);
  Model model(std::nullopt, Sense::Min, env);
  model.set_objective(linear(env, {{x, 1.0}, {k, 3.0}}));
  const IntegerToBinaryArtifact artifact = IntegerToBinaryPass::forward(model);
  using W = IntegerToBinaryArtifact::Weights;
  EXPECT_EQ(artifact.varmap,
            (std::vector<std::pair<std::string, W>>{{"x", {{"x_b0", 1}, {"x_b1", 2}}}, {"k", {}}}));
  EXPECT_EQ(artifact.offsetmap, (std::vector<std::pair<std::string, std::int64_t>>{{"x", 2}, {"k", -4}}));
  // x = 2 + x_b0 + 2 x_b1, k = -4.
  EXPECT_EQ(model.objective().offset(), 2.0 - 12.0);

  const IntegerToBinaryArtifact decoded = IntegerToBinaryArtifact::decode(artifact.encode());
  EXPECT_EQ(decoded.varmap, artifact.varmap);
  EXPECT_EQ(decoded.offsetmap, artifact.offsetmap);

  // Backward: (x_b0, x_b1) = (1, 0), (0, 1), (1, 0) give x = 3, 4, 3, merged; k restored.
  Solution s;
  s.set_counts({1, 2, 5});
  s.add_binary_column("x_b0", std::vector<double>{1, 0, 1}, std::nullopt);
  s.add_binary_column("x_b1", std::vector<double>{0, 1, 0}, std::nullopt);
  const Solution back = IntegerToBinaryPass::backward(decoded, std::move(s));
  EXPECT_EQ(back.column_names(), (std::vector<std::string>{"x", "k"}));
  EXPECT_EQ(back.column_by_name("x")->values(), (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(back.column_by_name("k")->values(), (std::vector<double>{-4.0, -4.0}));
  EXPECT_EQ(back.counts(), (std::vector<std::uint64_t>{6, 2}));
}

TEST(IntegerToBinaryPass, RefusesUnboundedAndUnrepresentableRangesBeforeAnyChange) {
  struct Case {
    Bound lower, upper;
    ErrorKind kind;
    const char* message;
  };
  const std::vector<Case> cases{
      {Bound::of(0), Bound::unbounded(), ErrorKind::Internal,
       "internal QuorvelModel error: 'Integer variable 'v' cannot be unbounded at upper for this pass.'"},
      {Bound::unbounded(), Bound::unbounded(), ErrorKind::Internal,
       "internal QuorvelModel error: 'Integer variable 'v' cannot be unbounded at lower and upper for this "
       "pass.'"},
      {Bound::unbounded(), Bound::of(3), ErrorKind::Internal,
       "internal QuorvelModel error: 'Integer variable 'v' cannot be unbounded at lower for this pass.'"},
      {Bound::of(0), Bound::of(4611686018427387904.0), ErrorKind::TransformationPass,
       "error in Transformation pass 'integer-to-binary': Integer variable 'v' with bounds [0, "
       "4611686018427388000] cannot be encoded exactly by binary variables: the bounds must be whole numbers "
       "in "
       "the signed 64-bit range, less than 2^62 apart."},
      {Bound::of(-1e30), Bound::of(0), ErrorKind::TransformationPass,
       "error in Transformation pass 'integer-to-binary': Integer variable 'v' with bounds "
       "[-1000000000000000000000000000000, 0] cannot be encoded exactly by binary variables: the bounds must "
       "be "
       "whole numbers in the signed 64-bit range, less than 2^62 apart."},
  };
  for (const Case& c : cases) {
    ArcEnv env;
    VarRef first = integer(env, "a", 0, 3);
    env.add_variable("v", Vtype::Integer, LazyBounds::of(c.lower, c.upper));
    Model model(std::nullopt, Sense::Min, env);
    model.set_objective(linear(env, {{first, 1.0}}));
    expect_error([&] { IntegerToBinaryPass::forward(model); }, c.kind, c.message);
    EXPECT_EQ(names_of(env), (std::vector<std::string>{"a", "v"}));
  }
}

TEST(IntegerToBinaryPass, TakenBinaryNameFails) {
  ArcEnv env;
  integer(env, "x", 0, 3);
  var(env, "x_b0", Vtype::Binary);
  Model model(std::nullopt, Sense::Min, env);
  expect_error([&] { IntegerToBinaryPass::forward(model); }, ErrorKind::VariableExists,
               "variable exists: x_b0");
}

TEST(IntegerToBinaryPass, BackwardNamesWhatIsMissing) {
  IntegerToBinaryArtifact artifact;
  artifact.varmap = {{"x", {{"x_b0", 1}, {"x_b1", 2}}}};
  artifact.offsetmap = {{"x", 0}};
  Solution s;
  s.set_counts({1});
  s.add_binary_column("x_b0", std::vector<double>{1}, std::nullopt);
  expect_error([&] { IntegerToBinaryPass::backward(artifact, std::move(s)); }, ErrorKind::TransformationPass,
               "error in Transformation pass 'integer-to-binary': No entry for variable 'x_b1' in solution.");

  artifact.offsetmap.clear();
  Solution t;
  expect_error([&] { IntegerToBinaryPass::backward(artifact, std::move(t)); }, ErrorKind::TransformationPass,
               "error in Transformation pass 'integer-to-binary': No offset for integer variable 'x' in the "
               "artifact.");
}

TEST(IntegerToBinaryArtifact, StoredFormAndLenientReading) {
  IntegerToBinaryArtifact artifact;
  artifact.varmap = {{"x", {{"x_b0", 1}, {"x_b1", 2}, {"x_b2", 4}}}};
  artifact.offsetmap = {{"x", -3}};
  // Field 4 holds -3 as a ten-byte varint.
  const Bytes blob = artifact.encode();
  const MessageBytes message = BlobEnvelope::open(blob);
  const Bytes expected = wire::encode_message([](wire::Writer& w) {
    w.string(1, "x");
    w.message(2, wire::Presence::Explicit, [](wire::Writer& e) {
      e.repeated_string(1, std::vector<std::string>{"x_b0", "x_b1", "x_b2"});
      e.packed_int64(2, std::vector<std::int64_t>{1, 2, 4});
    });
    w.message(3, wire::Presence::Explicit, [](wire::Writer& k) { k.string(1, "x"); });
    w.packed_int64(4, std::vector<std::int64_t>{-3});
  });
  EXPECT_EQ(to_bytes(message.bytes()), expected);

  // Unpacked values, more keys than values and repeated names.
  const Bytes loose = seal_artifact(wire::encode_message([](wire::Writer& w) {
    w.repeated_string(1, std::vector<std::string>{"x", "y", "x"});
    w.message(2, wire::Presence::Explicit, [](wire::Writer& e) {
      e.repeated_string(1, std::vector<std::string>{"a", "b"});
      e.int64(2, 5, wire::Presence::Explicit);
    });
    w.message(2, wire::Presence::Explicit, [](wire::Writer& e) { e.string(1, "c"); });
    w.message(3, wire::Presence::Explicit, [](wire::Writer& k) { k.string(1, "x"); });
    w.int64(4, 7, wire::Presence::Explicit);
    w.int64(4, 8, wire::Presence::Explicit);
  }));
  const IntegerToBinaryArtifact read = IntegerToBinaryArtifact::decode(loose);
  using W = IntegerToBinaryArtifact::Weights;
  EXPECT_EQ(read.varmap, (std::vector<std::pair<std::string, W>>{{"x", {{"a", 5}}}, {"y", {}}}));
  EXPECT_EQ(read.offsetmap, (std::vector<std::pair<std::string, std::int64_t>>{{"x", 7}}));

  const Bytes bad = seal_artifact(wire::encode_message([](wire::Writer& w) { w.int64(2, 1); }));
  EXPECT_THROW(IntegerToBinaryArtifact::decode(bad), ModelError);
}

}  // namespace
}  // namespace qvm
