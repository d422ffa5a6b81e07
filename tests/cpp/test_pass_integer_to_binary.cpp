// The integer-to-binary pass: weights, exact rewrites over all assignments,
// constants for equal bounds, refused ranges, the backward step's merging
// and failures, and the artifact's stored form.
#include <gtest/gtest.h>

#include <functional>

#include "io/model_text.hpp"
#include "pass_test_util.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/integer_to_binary.hpp"

namespace qvm {
namespace {

using namespace pass_test;

TEST(IntegerToBinaryPass, WeightsReachEveryValueOfTheRangeAndNoMore) {
  // Each entry maps a range to its weights: powers of two while the sum stays within the range,
  // then a last weight for the remainder. For 5, 1 + 2 = 3 leaves 2. For 100, 1 through 32 sum to
  // 63 and leave 37. For 8, 1 + 2 + 4 leaves 1.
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
  // 2^62 - 1 is exactly the sum of the 62 powers 1 to 2^61, so no remainder weight is needed.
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

  // b stays first. x's range of 7 needs three binaries and y's range of 3 needs two. c's zero
  // range adds none.
  const TransformationOutput out = run_one(model, PassListElement::make<IntegerToBinaryPass>());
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
  // x's range of 3 gives weights 1 and 2. k's equal bounds give an empty weight list, but k still
  // gets an offset entry.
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
  // Rows 1 and 3 both give x = 3, so they merge with count 1 + 5 = 6. Row 2 gives x = 4 with count
  // 2. Merged rows keep the order of first appearance.
  EXPECT_EQ(back.counts(), (std::vector<std::uint64_t>{6, 2}));
}

TEST(IntegerToBinaryPass, RefusesUnboundedAndUnrepresentableRangesWhereTheWalkReachesThem) {
  struct Case {
    Bound lower, upper;
    ErrorKind kind;
    const char* message;
  };
  // The fourth upper bound is 2^62, which is not less than 2^62 from the lower bound 0. The
  // message prints it in its double-formatted form.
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
    // a is created first, so the pass replaces it before reaching v.
    VarRef first = integer(env, "a", 0, 3);
    env.add_variable("v", Vtype::Integer, LazyBounds::of(c.lower, c.upper));
    Model model(std::nullopt, Sense::Min, env);
    model.set_objective(linear(env, {{first, 1.0}}));
    expect_error([&] { IntegerToBinaryPass::forward(model); }, c.kind, c.message);
    // The integer before it stays replaced.
    EXPECT_EQ(names_of(env), (std::vector<std::string>{"v", "a_b0", "a_b1"}));
    // a_b1 carries weight 2 times a's coefficient 1.
    EXPECT_EQ(model.objective().get_linear(env.get_variable("a_b1").id()), 2.0);
  }
}

// One variable of a test environment, in declaration order. A name that
// starts with a blank is entered as a record read from elsewhere would be,
// past the name rules.
struct Declared {
  std::string name;
  Vtype vtype;
  double lower = 0.0;
  double upper = 1.0;
};

// Chains every variable into the objective with a 2·v term, plus a 3·prev·v term linking each
// variable to the one declared before it.
Model declare(const std::vector<Declared>& vars) {
  ArcEnv env;
  Model model(std::nullopt, Sense::Min, env);
  Expression objective = Expression::constant(env, 0.0);
  std::optional<VarRef> previous;
  for (const Declared& d : vars) {
    // v is preset to the next free index, which is the id a blank-named record is restored under.
    VarRef v = VarRef(env, env.read()->next_idx());
    if (d.name.front() == ' ') {
      auto lock = env.write();
      // The record goes in with default bounds, bypassing the name rules. next_idx is then
      // advanced so the following variable gets a fresh id.
      lock->restore_variable_once(v.id(), VarData{Bounds::defaults(d.vtype), d.name, std::nullopt, d.vtype});
      lock->set_next_idx(v.id() + 1);
    } else {
      v = d.vtype == Vtype::Integer ? integer(env, d.name, d.lower, d.upper) : var(env, d.name, d.vtype);
    }
    objective.add_assign_owned(v.mul_f64(2.0));
    if (previous) objective.add_assign_owned(product(*previous, v, 3.0));
    previous = v;
  }
  model.set_objective(std::move(objective));
  return model;
}

// The walk as described, one integer at a time: add its binaries, then
// substitute it right away.
void replace_stepwise(Model& model) {
  const ArcEnv& env = model.env();
  // The integers are collected first, so the loop visits only the original integers, in
  // environment order, while binaries are being added.
  std::vector<VarRef> integers;
  for (const VarRef& v : env.variables()) {
    if (v.vtype() == Vtype::Integer) integers.push_back(v);
  }
  for (const VarRef& v : integers) {
    const Bounds b = v.bounds();
    Expression replacement = Expression::constant(env, b.lower.value);
    // A zero range skips the binaries, leaving the replacement as the constant lower bound.
    const auto range = static_cast<std::int64_t>(b.upper.value - b.lower.value);
    if (range > 0) {
      const std::vector<std::int64_t> w = IntegerToBinaryPass::weights(range);
      for (std::size_t i = 0; i < w.size(); ++i)
        replacement.add_assign_owned(var(env, v.name() + "_b" + std::to_string(i), Vtype::Binary)
                                         .mul_f64(static_cast<double>(w[i])));
    }
    // Each integer is substituted before the next one's binaries are made. A name it frees, such
    // as x_b0 in the first case below, can then be reused.
    model.substitute(v, replacement);
  }
}

// Returns the ModelError text, or an empty string when f succeeds.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ModelError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::pair<std::string, VarId>> names_and_ids(const ArcEnv& env) {
  std::vector<std::pair<std::string, VarId>> out;
  for (const VarRef& v : env.variables()) out.emplace_back(v.name(), v.id());
  return out;
}

TEST(IntegerToBinaryPass, WalksTheIntegersOneAtATime) {
  using V = Vtype;
  struct Case {
    std::vector<Declared> vars;
    std::string error;  // empty: the walk succeeds
  };
  const std::vector<Case> cases{
      // x's binary x_b0 takes the name of the integer replaced before it.
      {{{"x_b0", V::Integer, 0, 1}, {"x", V::Integer, 0, 3}}, ""},
      // x comes first, so the integer x_b0 still holds the name.
      {{{"x", V::Integer, 0, 3}, {"x_b0", V::Integer, 0, 1}}, "variable exists: x_b0"},
      {{{"x", V::Integer, 0, 3}, {"x_b0", V::Binary}}, "variable exists: x_b0"},
      {{{"x_b0_b0", V::Integer, 0, 1}, {"x_b0", V::Integer, 0, 1}, {"x", V::Integer, 0, 1}}, ""},
      {{{"y_b0", V::Integer, 0, 2}, {"z_b1", V::Integer, 1, 2}, {"y", V::Integer, 0, 1}, {"b", V::Binary},
        {"z", V::Integer, -1, 2}, {"w", V::Integer, 4, 4}},
       ""},
      // The name x_b0 would be set aside under (" 0") is taken by a record
      // read from elsewhere: the substitutions due are made at once instead.
      {{{"x_b0", V::Integer, 0, 1}, {" 0", V::Binary}, {"x", V::Integer, 0, 3}}, ""},
      // A failure leaves the integers walked before it replaced.
      {{{"a_b0", V::Integer, 0, 1}, {"a", V::Integer, 0, 3}, {"c", V::Integer, 0, 1}, {"c_b0", V::Binary}},
       "variable exists: c_b0"},
  };
  for (const Case& c : cases) {
    std::string declared;
    for (const Declared& d : c.vars) declared += d.name + ";";
    SCOPED_TRACE(declared);
    // Two identical models go one through the pass and one through the stepwise walk. The error,
    // the ids, the names and the model text must all agree.
    Model walked = declare(c.vars);
    Model stepwise = declare(c.vars);
    EXPECT_EQ(error_of([&] { IntegerToBinaryPass::forward(walked); }), c.error);
    EXPECT_EQ(error_of([&] { replace_stepwise(stepwise); }), c.error);
    EXPECT_EQ(names_and_ids(walked.env()), names_and_ids(stepwise.env()));
    EXPECT_EQ(model_text(walked), model_text(stepwise));
    if (c.error.empty()) {
      // A fresh model is used for the exactness check because forward has already rewritten the
      // walked copy.
      const Model original = declare(c.vars);
      expect_exact_rewrite(original, run_one(original, PassListElement::make<IntegerToBinaryPass>()));
    }
  }
}

TEST(IntegerToBinaryPass, BackwardNamesWhatIsMissing) {
  IntegerToBinaryArtifact artifact;
  artifact.varmap = {{"x", {{"x_b0", 1}, {"x_b1", 2}}}};
  artifact.offsetmap = {{"x", 0}};
  Solution s;
  s.set_counts({1});
  s.add_binary_column("x_b0", std::vector<double>{1}, std::nullopt);
  // x_b1 is absent from the solution, so the error names it.
  expect_error([&] { IntegerToBinaryPass::backward(artifact, std::move(s)); }, ErrorKind::TransformationPass,
               "error in Transformation pass 'integer-to-binary': No entry for variable 'x_b1' in solution.");

  artifact.offsetmap.clear();
  Solution t;
  // With the offset gone and an empty solution, the error names the offset, not a column, so the
  // offset is looked up before any column.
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
  // open strips the envelope and leaves the message bytes.
  const MessageBytes message = BlobEnvelope::open(blob);
  // Field 1 holds integer names, field 2 one weights message per name (binary names plus packed
  // weights), field 3 a message of offset keys, and field 4 the packed offsets.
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
  // The first weights message pairs a with 5, and b, having no weight, is dropped. y gets the
  // second message, which has a name but no weights, so its list is empty. The third key has no
  // message and is dropped.
  EXPECT_EQ(read.varmap, (std::vector<std::pair<std::string, W>>{{"x", {{"a", 5}}}, {"y", {}}}));
  // The one offset key x pairs with the first value 7, and the extra 8 is ignored.
  EXPECT_EQ(read.offsetmap, (std::vector<std::pair<std::string, std::int64_t>>{{"x", 7}}));

  // Field 2 written as a plain integer instead of a message must end in a ModelError.
  const Bytes bad = seal_artifact(wire::encode_message([](wire::Writer& w) { w.int64(2, 1); }));
  EXPECT_THROW(IntegerToBinaryArtifact::decode(bad), ModelError);
}

}  // namespace
}  // namespace qvm
