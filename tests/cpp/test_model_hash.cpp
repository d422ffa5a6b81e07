// Model hash: exact hash encodings, the digest (oracle: CPython's hash of
// bytes under PYTHONHASHSEED=0 is SipHash-1-3 with zero keys), inverted
// binary variables at any id, and a fixed order of higher-order terms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_test_util.hpp"
#include "core/model.hpp"
#include "core/var_ref.hpp"
#include "hashing/expression_hash.hpp"
#include "hashing/model_hash.hpp"
#include "util/siphash.hpp"

namespace qvm {
namespace {

using hashing::encode_expression_for_hash;
using testing::hex;
using testing::named;
using testing::binaries;
using testing::to_hex;

// The digest recomputed from the byte form of the encoding.
std::uint64_t digest_of_bytes(const Bytes& encoding) {
  // Eight bytes are reserved up front for the length prefix, then the encoding is appended and the
  // whole buffer is hashed with siphash13. This lets any digest from model_hash_digest be checked
  // against the materialized encoding.
  Bytes input(8);
  const std::uint64_t length = encoding.size();
  // memcpy copies the length in host byte order, which matches the oracle's little-endian prefix
  // only on a little-endian host.
  std::memcpy(input.data(), &length, 8);
  input.insert(input.end(), encoding.begin(), encoding.end());
  return siphash13(input);
}

// Objective with every part, two constraints, all variable types.
Model rich_model() {
  // One model touching each encoded part: an offset, linear terms on a binary and on its
  // inversion, a quadratic term and two higher-order terms. It also has bounded integer and real
  // variables, a real with only an upper bound, and two constraints.
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  // Inverting x adds a separate variable with its own id, so x and nx carry independent linear
  // coefficients.
  const VarRef nx = x.invert();
  const VarRef s = env.add_variable("s", Vtype::Spin, LazyBounds::absent());
  const VarRef i = env.add_variable("i", Vtype::Integer, LazyBounds::of(Bound::of(-4.0), Bound::of(9.0)));
  const VarRef r = env.add_variable("r", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(2.5)));
  Model m(std::string("rich"), Sense::Max, env);
  Expression& obj = m.objective_mut();
  obj.set_offset(1.5);
  obj.add_linear(x.id(), 2.0);
  obj.add_linear(nx.id(), -1.0);
  obj.add_quadratic(s.id(), i.id(), 3.0);
  obj.add_higher_order(std::vector<VarId>{r.id(), x.id(), s.id()}, 0.25);
  // Added after the other higher-order term, so the pinned bytes only hold if the encoder orders
  // terms by key rather than by insertion.
  obj.add_higher_order(std::vector<VarId>{x.id(), s.id(), i.id()}, -0.75);
  Expression lhs(env);
  lhs.add_linear(i.id(), 1.0);
  m.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Ge, std::string("low"), -2.0));
  // A constraint with an empty left-hand side and right-hand side 0 is still part of the model and
  // of its encoding.
  m.constraints_mut().add(Constraint::create(Expression(env), Comparator::Eq, std::string("none"), 0.0));
  return m;
}

TEST(ModelHash, EmptyModelIsNameAndSense) {
  const Model m = Model::create_in_fresh_environment(std::nullopt);
  const Bytes encoding = encode_model_for_hash(m);
  EXPECT_EQ(to_hex(encoding), "22 07 75 6e 6e 61 6d 65 64 2a 08 4d 69 6e 69 6d 69 7a 65");
  // hash(len(e).to_bytes(8, "little") + e) under PYTHONHASHSEED=0
  EXPECT_EQ(model_hash_digest(m), 0xa21e26e12c9b727cu);
  EXPECT_EQ(model_hash_digest(m), digest_of_bytes(encoding));
}

TEST(ModelHash, RichModelDigestMatchesTheOracle) {
  const Model m = rich_model();
  const Bytes encoding = encode_model_for_hash(m);
  // Objective (4 variables, n 5, higher-order terms by ascending key), the
  // two constraints, the environment by position, name and sense.
  EXPECT_EQ(to_hex(encoding),
            "0a 71 08 04 12 05 01 01 01 01 01 19 00 00 00 00 00 00 f8 3f 22 28 00 00 00 00 00 00 00 40 00 00 "
            "00 00 00 00 f0 bf 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 28 05 "
            "32 01 02 3a 01 03 42 08 00 00 00 00 00 00 08 40 4a 01 01 50 02 5a 10 00 00 00 00 00 00 e8 bf 00 "
            "00 00 00 00 00 d0 3f 62 06 00 02 03 00 02 04 6a 02 03 03 12 4f 0a 2a 08 01 12 04 00 00 00 01 22 "
            "20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 "
            "3f 0a 00 12 10 00 00 00 00 00 00 00 c0 00 00 00 00 00 00 00 00 1a 02 02 01 22 03 6c 6f 77 22 04 "
            "6e 6f 6e 65 1a 46 10 05 1a 01 00 22 01 02 2a 01 03 32 01 04 3a 01 78 42 01 73 4a 01 69 52 01 72 "
            "5a 01 01 62 01 01 6a 08 00 00 00 00 00 00 10 c0 72 08 00 00 00 00 00 00 22 40 7a 01 00 82 01 01 "
            "01 92 01 08 00 00 00 00 00 00 04 40 22 04 72 69 63 68 2a 08 4d 61 78 69 6d 69 7a 65");
  EXPECT_EQ(model_hash_digest(m), 0x512132b16bea4d40u);
  EXPECT_EQ(model_hash_digest(m), digest_of_bytes(encoding));
}

TEST(ModelHash, ExpressionEncodingIsDenseById) {
  const ArcEnv env = binaries(4);
  Expression e(env);
  // The coefficients go on ids 0 and 3, so the dense linear list must still reserve eight zero
  // bytes for each of ids 1 and 2.
  e.add_linear(0, 1.0);
  e.add_linear(3, 2.0);
  EXPECT_EQ(to_hex(encode_expression_for_hash(e)),
            "08 02 12 04 01 00 00 01 22 20 "
            "00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40");
  // A quadratic part is sized n even without rows; a cancelling row stays.
  Expression q(env);
  q.add_quadratic(1, 2, 1.0);
  // The second term shares id 1 with the first but has a different partner and the opposite sign.
  // Both entries must survive in the quadratic lists.
  q.add_quadratic(1, 3, -1.0);
  EXPECT_EQ(to_hex(encode_expression_for_hash(q)),
            "08 03 12 04 00 01 01 01 22 20 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "28 04 32 01 01 3a 02 02 03 42 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 f0 bf 4a 01 02");
  Expression present(env);
  // The quadratic part is marked present with no terms, and the offset is negative zero. The
  // expected empty encoding shows that neither counts as content.
  present.make_quadratic_present();
  present.set_offset(-0.0);
  EXPECT_TRUE(encode_expression_for_hash(present).empty());
}

TEST(ModelHash, InvertedBinaryAtTheHighestId) {
  // x0, x1 and ~x0 (id 2): n covers every id of the terms.
  const ArcEnv env = binaries(2);
  const VarId nx = VarRef(env, 0).invert().id();
  // The inverted variable is appended after both binaries, so its id is one past the last binary
  // id.
  ASSERT_EQ(nx, 2u);
  Expression e(env);
  e.add_linear(0, 1.0);
  e.add_linear(nx, 3.0);
  EXPECT_EQ(to_hex(encode_expression_for_hash(e)),
            "08 01 12 03 01 00 01 22 18 "
            "00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08 40");
  // Only inverted binaries: no count, yet the lists hold the term.
  Expression only(env);
  only.add_quadratic(nx, nx, 1.0);
  only.add_higher_order(std::vector<VarId>{nx, nx, nx}, 2.0);
  const std::string text = to_hex(encode_expression_for_hash(only));
  // Only the prefix is pinned, and the quadratic and higher-order bytes for a repeated id are left
  // unchecked. The digest comparison below still ties model_hash_digest to whatever those bytes
  // are.
  EXPECT_TRUE(text.starts_with("12 03 00 00 01 22 18")) << text;
  Model m(std::nullopt, Sense::Min, env);
  m.set_objective(only);
  EXPECT_EQ(model_hash_digest(m), digest_of_bytes(encode_model_for_hash(m)));
}

TEST(ModelHash, EnvironmentPartByPosition) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  // The returned reference is discarded; the call still adds the inverted variable to the
  // environment, which is why it takes a position.
  x.invert();
  env.add_variable("y", Vtype::Binary, LazyBounds::absent());
  env.add_variable("k", Vtype::Integer, LazyBounds::of(Bound::of(0.0), Bound::unbounded()));
  const Model m(std::string(""), Sense::Min, env);
  // varcount 4; binary positions 0 and 2 (the inverted one takes position 1);
  // integer at 3 with a lower bound only.
  EXPECT_EQ(
      to_hex(encode_model_for_hash(m)),
      "1a 22 10 04 1a 02 00 02 2a 01 03 3a 01 78 3a 01 79 4a 01 6b 5a 01 01 62 01 00 6a 08 00 00 00 00 00 00 "
      "00 00 "
      "2a 08 4d 69 6e 69 6d 69 7a 65");
}

TEST(ModelHash, EqualModelsHashEqualAndChangesShow) {
  // Keys and coefficients are the same either way, with each coefficient 1 plus the key's first
  // id. Reversing only the insertion order must therefore leave the encoding and the digest
  // unchanged.
  const auto build = [](bool reversed_terms) {
    const ArcEnv env = binaries(6);
    Model m(std::string("m"), Sense::Min, env);
    std::vector<std::vector<VarId>> keys = {{0, 1, 2}, {3, 4, 5}, {1, 2, 5}, {0, 4, 5, 2}};
    if (reversed_terms) std::reverse(keys.begin(), keys.end());
    for (const auto& key : keys) m.objective_mut().add_higher_order(key, 1.0 + key[0]);
    return m;
  };
  const Model a = build(false);
  const Model b = build(true);
  EXPECT_EQ(encode_model_for_hash(a), encode_model_for_hash(b));
  EXPECT_EQ(model_hash_digest(a), model_hash_digest(b));

  const std::uint64_t base = model_hash_digest(a);
  Model renamed = build(false);
  renamed.set_name("n");
  EXPECT_NE(model_hash_digest(renamed), base);
  Model flipped = build(false);
  flipped.set_sense(Sense::Max);
  EXPECT_NE(model_hash_digest(flipped), base);
  Model grown = build(false);
  // Even a variable used by no term changes the environment part and so the digest.
  grown.env().add_variable("unused", Vtype::Real, LazyBounds::absent());
  EXPECT_NE(model_hash_digest(grown), base);
  Model offset = build(false);
  // Setting the offset to -0.0 must leave the digest equal to that of the model with the default
  // offset.
  offset.objective_mut().set_offset(-0.0);
  EXPECT_EQ(model_hash_digest(offset), base);
}

TEST(ModelHash, IdsTheEnvironmentLacksCountAsVariables) {
  const ArcEnv env = binaries(2);
  Expression e(env);
  e.add_linear(1, 1.0);
  e.add_quadratic(0, 7, 2.0);
  // Removing id 1 after the terms were added leaves e still referring to it. Id 7 was never in the
  // environment, and both ids still count when the expression is encoded.
  env.write()->remove_variable(1);
  Model m(std::nullopt, Sense::Min, env);
  m.set_objective(e);
  const Bytes encoding = encode_model_for_hash(m);
  EXPECT_TRUE(to_hex(encoding).starts_with("0a")) << to_hex(encoding);
  EXPECT_EQ(model_hash_digest(m), digest_of_bytes(encoding));
  EXPECT_EQ(to_hex(encode_expression_for_hash(e)).substr(0, 11), "08 03 12 08");
}

TEST(ModelHash, StreamedDigestMatchesTheBytesOnALargerModel) {
  const ArcEnv env = binaries(5000);
  Model m(std::string("big"), Sense::Max, env);
  for (VarId id = 0; id < 5000; id += 3) m.objective_mut().add_linear(id, 0.5 * id);
  for (VarId id = 0; id + 7 < 5000; id += 2) m.objective_mut().add_quadratic(id, id + 7, 1.0);
  for (int k = 0; k < 50; ++k) {
    Expression lhs(env);
    // Constraint k covers ids k*97 through k*97+99, so neighbouring constraints share three ids.
    // The highest id, 49*97+99 = 4852, stays below 5000.
    for (VarId id = 0; id < 100; ++id) lhs.add_linear(static_cast<VarId>(k * 97 + id), 1.0);
    m.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, named("c", k), 10.0));
  }
  EXPECT_EQ(model_hash_digest(m), digest_of_bytes(encode_model_for_hash(m)));
}

// The chain x[i] + x[i+1] <= 1 over `n` binaries, and its hash encoding
// written the plain way: each left-hand side's dense lists built in full.
TEST(ModelHash, ChainEqualsTheStraightforwardEncoding) {
  // 1499 constraints whose dense lists grow with i. Each needs about 9*(i+2) bytes, and the sum is
  // roughly 9*1500*1500/2, about 10 MB.
  const VarId n = 1500;  // about 10 MB of encoding, nearly all of it runs of zeros
  const ArcEnv env = binaries(static_cast<int>(n));
  Model m(std::string("chain"), Sense::Min, env);
  testing::Msg collection, environment;
  Bytes rhsides, codes, positions;
  for (VarId i = 0; i + 1 < n; ++i) {
    Expression lhs(env);
    lhs.add_linear(i, 1.0);
    lhs.add_linear(i + 1, 1.0);
    m.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, named("c", i), 1.0));
    // Constraint i's lists run to id i+1, so they hold i+2 active flags and 8*(i+2) bytes of
    // doubles. Flag 1 and the double 1.0 appear only at ids i and i+1.
    Bytes active(i + 2, 0), linear(8 * (i + 2), 0);
    const double one = 1.0;
    for (VarId id : {i, i + 1}) {
      active[id] = 1;
      std::memcpy(linear.data() + 8 * id, &one, 8);
    }
    // Each left-hand side is a nested message with field 1 holding 2, field 2 the active flags and
    // field 4 the linear doubles, appended under field 1 of the constraint part.
    collection.bytes(1, testing::Msg{}.varint(1, 2).bytes(2, active).bytes(4, linear).b);
    rhsides.insert(rhsides.end(), reinterpret_cast<const std::uint8_t*>(&one),
                   reinterpret_cast<const std::uint8_t*>(&one) + 8);
    // Every constraint here uses Le, so each gets code byte 0.
    codes.push_back(0);
  }
  // Right-hand sides, codes and names are gathered across all constraints into single fields after
  // every left-hand side, not stored per constraint.
  collection.bytes(2, rhsides).bytes(3, codes);
  for (VarId i = 0; i + 1 < n; ++i) collection.str(4, named("c", i));
  for (VarId p = 0; p < n; ++p) testing::put_varint(positions, p);
  // The environment part holds the variable count, every position as a varint, and then each
  // binary's name under field 7.
  environment.varint(2, n).bytes(3, positions);
  for (VarId p = 0; p < n; ++p) environment.str(7, named("x", p));
  // No objective field is written because the objective has no terms.
  const Bytes encoding =
      testing::Msg{}.msg(2, collection).msg(3, environment).str(4, "chain").str(5, "Minimize").b;
  // This guard makes sure the hand-built encoding really is the multi-megabyte input the test is
  // about.
  ASSERT_GT(encoding.size(), 10'000'000u);

  EXPECT_EQ(encode_model_for_hash(m), encoding);
  EXPECT_EQ(model_hash_digest(m), digest_of_bytes(encoding));
}

}  // namespace
}  // namespace qvm
