// Constraint collection and model codecs: exact bytes, reading rules, round
// trips of whole models and malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_util.hpp"
#include "wire_test_util.hpp"
#include "core/model.hpp"
#include "core/var_ref.hpp"
#include "serializer/envelope.hpp"
#include "serializer/io_failure.hpp"
#include "serializer/zstd_stream.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/expression_codec.hpp"
#include "serializer/model_codec.hpp"
#include "serializer/sealed_blob.hpp"
#include "util/available_memory.hpp"

namespace qvm {
namespace {

using testing::expect_decoding;
using testing::kProto;
using testing::Msg;
using testing::named;
using testing::binaries;
using testing::concat;
using testing::hex;
using testing::to_hex;

Expression sum_of(const ArcEnv& env, std::initializer_list<VarId> ids) {
  Expression e(env);
  for (VarId id : ids) e.add_linear(id, 1.0);
  return e;
}

// `fields`, then a length-delimited `field` that claims `length` bytes and
// holds only `some`: the message ends inside it.
Bytes cut_after(Msg fields, std::uint32_t field, std::uint64_t length, const Bytes& some) {
  fields.key(field, 2);
  testing::put_varint(fields.b, length);
  fields.b.insert(fields.b.end(), some.begin(), some.end());
  return fields.b;
}

Bytes with_raw(Msg fields, const Bytes& raw) {
  fields.b.insert(fields.b.end(), raw.begin(), raw.end());
  return fields.b;
}

// What a collection reader makes of a blob: the collection (generated names
// left out: each read draws new ones), or the failure.
std::string collection_outcome(const std::function<ConstraintCollection()>& read) {
  try {
    const ConstraintCollection c = read();
    std::string out = "collection";
    for (std::size_t k = 0; k < c.size(); ++k) {
      const auto& [key, constraint] = c.at_position(k);
      out += ' ';
      out += constraint.auto_name() ? std::string_view("<auto>") : key;
      out += ' ';
      out += std::to_string(static_cast<int>(constraint.comparator()));
      out += ' ';
      out += std::to_string(constraint.rhs());
      out += ' ';
      out += to_hex(SerExpression::encode(constraint.lhs()));
    }
    return out;
  } catch (const IoFailure& failure) {
    return std::string("io ") + failure.what();
  } catch (const ModelError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + " " + e.message();
  }
}

// Decompressed whole and read from the buffer, against read as it
// decompresses: the same outcome.
void expect_collection_readers_agree(const Bytes& blob, const ArcEnv& env) {
  const std::string whole = collection_outcome(
      [&] { return SerConstraintCollection::decode_v0(BlobEnvelope::open(blob).bytes(), env); });
  EXPECT_EQ(collection_outcome([&] { return SerConstraintCollection::decode_blob(blob, env); }), whole);
}

TEST(CollectionCodec, ExactBytesAndComparatorCodes) {
  const ArcEnv env = binaries(2);
  ConstraintCollection c;
  c.add(Constraint::create(sum_of(env, {0, 1}), Comparator::Le, std::string("cap"), 3.0));
  EXPECT_EQ(to_hex(SerConstraintCollection::encode(c)),
            "0a 18 08 02 12 02 01 01 22 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 f0 3f "
            "12 08 00 00 00 00 00 00 08 40 "
            "1a 01 00 "
            "22 03 63 61 70");
  c.add(Constraint::create(sum_of(env, {0}), Comparator::Eq, std::string("e"), 1.0));
  c.add(Constraint::create(sum_of(env, {1}), Comparator::Ge, std::string("g"), 0.0));
  const std::string text = to_hex(SerConstraintCollection::encode(c));
  EXPECT_NE(text.find("1a 03 00 01 02"), std::string::npos) << text;
  EXPECT_TRUE(SerConstraintCollection::encode(ConstraintCollection()).empty());

  const ConstraintCollection back =
      SerConstraintCollection::decode_v0(SerConstraintCollection::encode(c), env);
  ASSERT_EQ(back.size(), 3u);
  const std::vector<std::pair<std::string, Comparator>> expected = {
      {"cap", Comparator::Le}, {"e", Comparator::Eq}, {"g", Comparator::Ge}};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& [key, constraint] = back.at_position(k);
    EXPECT_EQ(key, expected[k].first);
    EXPECT_EQ(constraint.comparator(), expected[k].second);
    EXPECT_FALSE(constraint.auto_name());
    EXPECT_TRUE(Expression::is_equal(constraint.lhs(), c.at_position(k).constraint.lhs()));
  }
  EXPECT_EQ(back.get("cap").rhs(), 3.0);
}

TEST(CollectionCodec, ReadingRules) {
  const ArcEnv env = binaries(2);
  const Bytes x = SerExpression::encode(sum_of(env, {0}));
  // Three left-hand sides, two right-hand values: two constraints.
  const ConstraintCollection shortest = SerConstraintCollection::decode_v0(Msg{}
                                                                               .bytes(1, x)
                                                                               .bytes(1, x)
                                                                               .bytes(1, x)
                                                                               .packed_f64(2, {1.0, 2.0})
                                                                               .packed(3, {0, 1, 2})
                                                                               .str(4, "a")
                                                                               .str(4, "b")
                                                                               .str(4, "c")
                                                                               .b,
                                                                           env);
  EXPECT_EQ(shortest.size(), 2u);

  // "<NN>": a generated name; an empty left-hand side is a zero-length entry.
  const ConstraintCollection unnamed = SerConstraintCollection::decode_v0(
      Msg{}.bytes(1, {}).packed_f64(2, {1.0}).packed(3, {1}).str(4, "<NN>").b, env);
  ASSERT_EQ(unnamed.size(), 1u);
  const auto& [key, constraint] = unnamed.at_position(0);
  EXPECT_EQ(key, constraint.name());
  EXPECT_TRUE(key.starts_with("c")) << key;
  EXPECT_TRUE(constraint.auto_name());

  // A repeated name keeps the first position and the later constraint.
  const ConstraintCollection repeated = SerConstraintCollection::decode_v0(Msg{}
                                                                               .bytes(1, x)
                                                                               .bytes(1, x)
                                                                               .bytes(1, x)
                                                                               .packed_f64(2, {1.0, 2.0, 3.0})
                                                                               .packed(3, {0, 0, 0})
                                                                               .str(4, "a")
                                                                               .str(4, "b")
                                                                               .str(4, "a")
                                                                               .b,
                                                                           env);
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated.at_position(0).key, "a");
  EXPECT_EQ(repeated.at_position(0).constraint.rhs(), 3.0);

  // A constant of the left-hand side moves to the right.
  Expression with_offset = sum_of(env, {1});
  with_offset.set_offset(2.0);
  const ConstraintCollection moved = SerConstraintCollection::decode_v0(
      Msg{}.bytes(1, SerExpression::encode(with_offset)).packed_f64(2, {5.0}).packed(3, {2}).str(4, "m").b,
      env);
  EXPECT_EQ(moved.get("m").rhs(), 3.0);
  EXPECT_EQ(moved.get("m").lhs().offset(), 0.0);
}

TEST(CollectionCodec, MalformedInputIsADecodingFailure) {
  const ArcEnv env = binaries(2);
  const Bytes x = SerExpression::encode(sum_of(env, {0}));
  const Msg valid = Msg{}.bytes(1, x).packed_f64(2, {1.0}).packed(3, {0}).str(4, "a");
  const std::string p = kProto + "SerConstraintCollection.";
  struct Case {
    const char* what;
    Bytes bytes;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"comparator code 3", Msg{}.bytes(1, x).packed_f64(2, {1.0}).packed(3, {3}).str(4, "a").b,
       p + "comparators: undefined comparator '3'"},
      {"empty name", Msg{}.bytes(1, x).packed_f64(2, {1.0}).packed(3, {0}).str(4, "").b,
       p + "names: constraint name invalid: constraint names cannot be empty strings"},
      {"name not UTF-8", Msg{}.bytes(4, {0xc0, 0x80}).b,
       p + "names: invalid string value: data is not UTF-8 encoded"},
      {"rhs as varint", Msg{}.varint(2, 1).b,
       p + "rhsides: invalid wire type: Varint (expected SixtyFourBit)"},
      {"left-hand side malformed, returned unchanged",
       Msg{}.bytes(1, {0x19, 0x00}).packed_f64(2, {1.0}).packed(3, {0}).str(4, "a").b,
       kProto + "SerExpression.offset: buffer underflow"},
      {"left-hand side over a missing id",
       Msg{}
           .bytes(1, Msg{}.packed(2, {0, 0, 1}).packed_f64(4, {0, 0, 1.0}).b)
           .packed_f64(2, {1.0})
           .packed(3, {0})
           .str(4, "a")
           .b,
       kProto + "SerExpression.linear: variable 2 is not in the environment"},
      // Lengths that run past the end of the message fail before their bytes
      // are read, also where those bytes would fail.
      {"left-hand side past the end, malformed inside", cut_after(valid, 1, 100, {0x19, 0x00}),
       p + "lhsides: buffer underflow"},
      {"right-hand sides past the end", cut_after(valid, 2, 16, Bytes(8, 0)), p + "rhsides: buffer underflow"},
      {"comparators past the end, a varint too long inside", cut_after(valid, 3, 20, Bytes(11, 0x80)),
       p + "comparators: buffer underflow"},
      {"names past the end", cut_after(valid, 4, 9, {0x61}), p + "names: buffer underflow"},
      {"a partial right-hand side at the end", Msg{valid}.bytes(2, Bytes(13, 0)).b, p + "rhsides: buffer underflow"},
      {"a partial right-hand side inside", Msg{valid}.bytes(2, Bytes(13, 0)).str(4, "abcdefgh").b,
       p + "rhsides: delimited length exceeded"},
      {"a partial right-hand side that would end at the end",
       Msg{valid}.bytes(2, Bytes(13, 0)).varint(9, 128).b, p + "rhsides: delimited length exceeded"},
      {"a comparator running past its list", with_raw(valid, {0x1a, 0x01, 0x80, 0x01}),
       p + "comparators: delimited length exceeded"},
      {"unknown field past the end", cut_after(valid, 9, 9, {0x61}), kProto + "buffer underflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_decoding([&] { (void)SerConstraintCollection::decode_v0(c.bytes, env); }, c.detail);
    // Read as it decompresses, from a blob of either kind: the same failure.
    for (bool compress : {false, true}) {
      const Bytes blob = BlobEnvelope::seal(c.bytes, compress, 3, 0);
      expect_decoding([&] { (void)SerConstraintCollection::decode_blob(blob, env); }, c.detail);
    }
  }
}

// A model with every kind of term and variable.
Model sample_model() {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const VarRef s = env.add_variable("s", Vtype::Spin, LazyBounds::absent());
  const VarRef i = env.add_variable("i", Vtype::Integer, LazyBounds::of(Bound::of(-4.0), Bound::of(9.0)));
  const VarRef r = env.add_variable("r", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(2.5)));
  const VarRef nx = x.invert();
  Model m(std::string("knap"), Sense::Max, env);
  Expression& obj = m.objective_mut();
  obj.set_offset(1.25);
  obj.add_linear(x.id(), 2.0);
  obj.add_linear(nx.id(), -1.0);
  obj.add_quadratic(s.id(), i.id(), 3.0);
  obj.add_higher_order(std::vector<VarId>{x.id(), s.id(), r.id()}, 0.5);
  Expression lhs(env);
  lhs.add_linear(i.id(), 1.0);
  lhs.add_linear(r.id(), 2.0);
  m.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, std::string("cap"), 7.0));
  m.constraints_mut().add(Constraint::create(Expression(env), Comparator::Eq, std::string("empty"), 0.0));
  return m;
}

TEST(ModelCodec, RoundTripKeepsEverything) {
  const Model m = sample_model();
  const Bytes bytes = SerModel::encode_v0(m);
  const Model back = SerModel::decode_v0(bytes);
  EXPECT_EQ(back.name(), "knap");
  EXPECT_EQ(back.sense(), Sense::Max);
  EXPECT_NE(back.env().id(), m.env().id());
  EXPECT_TRUE(back.env().equal_contents(m.env()));
  EXPECT_EQ(back.objective().get_linear(4), -1.0);  // the inverted binary's term
  EXPECT_TRUE(back.objective().equal_contents(m.objective()));
  ASSERT_EQ(back.constraints().size(), 2u);
  EXPECT_EQ(back.constraints().at_position(1).key, "empty");
  EXPECT_EQ(back.objective().env().id(), back.env().id());
  EXPECT_EQ(back.constraints().get("cap").lhs().env().id(), back.env().id());
  // Writing again gives the same bytes: nothing depends on the process.
  EXPECT_EQ(SerModel::encode_v0(back), bytes);
  // The same through a blob, compressed, with any version.
  for (std::uint32_t version : {0u, 1u}) {
    const Bytes blob = BlobEnvelope::seal(bytes, true, 3, version);
    EXPECT_EQ(SerModel::encode_v0(SerModel::decode_v0(BlobEnvelope::open(blob).bytes())), bytes);
  }
}

// Substituting away a Binary variable leaves its InvertedBinary partner in the
// environment without the variable it inverts; such a model still decodes.
TEST(ModelCodec, RoundTripAfterSubstitutingAwayAnInvertedBinary) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());
  const VarRef nx = x.invert();
  Model m(std::string("sub"), Sense::Min, env);
  Expression obj = nx.mul_f64(2.0);
  obj.add_assign(x.mul_var(y));
  m.set_objective(std::move(obj));
  m.constraints_mut().add(Constraint::create(nx.add_var(y), Comparator::Le, std::string("c"), 1.0));
  m.substitute(x, y.to_expression());
  ASSERT_FALSE(m.env().read()->contains(x.id()));

  const Bytes bytes = SerModel::encode_v0(m);
  const Model back = SerModel::decode_v0(bytes);
  EXPECT_TRUE(back.env().equal_contents(m.env()));
  EXPECT_TRUE(back.objective().equal_contents(m.objective()));
  EXPECT_EQ(back.objective().get_linear(nx.id()), 2.0);
  EXPECT_EQ(back.env().read()->var_data(nx.id()).name, "~x");
  EXPECT_EQ(SerModel::encode_v0(back), bytes);
  const Bytes blob = BlobEnvelope::seal(bytes, true, 3, 1);
  EXPECT_EQ(SerModel::encode_v0(SerModel::decode_v0(BlobEnvelope::open(blob).bytes())), bytes);
}

TEST(ModelCodec, FieldsLeftOutWhenEmpty) {
  ArcEnv env = binaries(1);
  Model m(std::string(""), Sense::Min, env);
  const Bytes bytes = SerModel::encode_v0(m);
  // environment (varcount 1, binary [0], "x0", variables_len 1) and sense only
  EXPECT_EQ(to_hex(bytes), "1a 0c 10 01 1a 01 00 3a 02 78 30 98 01 01 2a 08 4d 69 6e 69 6d 69 7a 65");
  const Model back = SerModel::decode_v0(bytes);
  EXPECT_EQ(back.name(), "");
  EXPECT_EQ(back.env().num_variables(), 1u);
}

TEST(ModelCodec, SenseTexts) {
  const Bytes env = SerEnvironment::encode(Environment());
  for (const auto& [text, sense] : std::vector<std::pair<std::string, Sense>>{
           {"Min", Sense::Min}, {"Minimize", Sense::Min}, {"Max", Sense::Max}, {"Maximize", Sense::Max}}) {
    EXPECT_EQ(SerModel::decode_v0(Msg{}.bytes(3, env).str(5, text).b).sense(), sense) << text;
  }
  for (const std::string& text : {std::string("minimize"), std::string(""), std::string("MAX"),
                                  std::string("Minx"), std::string("Mini"), std::string("MinimizeX")}) {
    SCOPED_TRACE(text);
    expect_decoding([&] { (void)SerModel::decode_v0(Msg{}.str(5, text).b); }, "Matching variant not found");
  }
  expect_decoding([&] { (void)SerModel::decode_v0(Bytes{}); }, "Matching variant not found");
  // An absent environment reads as an empty one.
  EXPECT_EQ(SerModel::decode_v0(Msg{}.str(5, "Min").b).env().num_variables(), 0u);
}

TEST(ModelCodec, MalformedInputIsADecodingFailure) {
  const std::string p = kProto + "SerModel.";
  struct Case {
    const char* what;
    Bytes bytes;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"name not UTF-8", Msg{}.bytes(4, {0xff}).str(5, "Min").b,
       p + "name: invalid string value: data is not UTF-8 encoded"},
      {"objective as varint", Msg{}.varint(1, 3).b,
       p + "objective: invalid wire type: Varint (expected LengthDelimited)"},
      {"environment malformed", Msg{}.bytes(3, Msg{}.packed(3, {0}).b).str(5, "Max").b,
       kProto + "SerEnvironment.binary_names: fewer names than ids"},
      {"objective over an id the environment lacks",
       Msg{}.bytes(1, Msg{}.packed(2, {1}).packed_f64(4, {1.0}).b).str(5, "Max").b,
       kProto + "SerExpression.linear: variable 0 is not in the environment"},
      {"constraint comparator",
       Msg{}.bytes(2, Msg{}.bytes(1, {}).packed_f64(2, {0.0}).packed(3, {7}).str(4, "a").b).str(5, "Min").b,
       kProto + "SerConstraintCollection.comparators: undefined comparator '7'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_decoding([&] { (void)SerModel::decode_v0(c.bytes); }, c.detail);
  }
}

// ---- the streamed writer against a straightforward one ----

// A linear expression's message written the plain way: both dense lists
// built in full (every variable here is Binary, so both have the same length).
Bytes plain_linear_expression(const std::vector<std::pair<VarId, double>>& terms) {
  if (terms.empty()) return {};
  const std::size_t n = terms.back().first + 1;
  Bytes active(n, 0);
  Bytes linear(8 * n, 0);
  for (const auto& [id, coefficient] : terms) {
    active[id] = 1;
    std::memcpy(linear.data() + 8 * id, &coefficient, 8);
  }
  return Msg{}.varint(1, terms.size()).bytes(2, active).bytes(4, linear).b;
}

// The chain x[i] + x[i+1] <= 1 over ids 0 .. length, one constraint
// x0 + x[last] whose dense lists hold runs of zeros longer than any buffer
// of the writer, and an objective with quadratic and higher-order terms.
struct ChainModel {
  Model model;
  Bytes message;  // written the plain way
};

ChainModel chain_model(VarId length, VarId last) {
  const ArcEnv env = binaries(static_cast<int>(last) + 1);
  Model m(std::string("chain"), Sense::Min, env);
  Expression& objective = m.objective_mut();
  for (VarId i = 0; i < 50; ++i) objective.add_quadratic(i, i + 1 + i % 3, 0.5 + i);
  objective.add_higher_order(std::vector<VarId>{1, 2, last}, -1.5);
  objective.add_linear(last, 2.0);
  std::vector<std::vector<std::pair<VarId, double>>> lhsides;
  for (VarId i = 0; i < length; ++i) lhsides.push_back({{i, 1.0}, {i + 1, 1.0}});
  lhsides.push_back({{0, 1.0}, {last, 1.0}});
  Msg collection;
  Bytes rhsides, codes;
  for (std::size_t k = 0; k < lhsides.size(); ++k) {
    Expression lhs(env);
    for (const auto& [id, coefficient] : lhsides[k]) lhs.add_linear(id, coefficient);
    m.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, named("c", k), 1.0));
    collection.bytes(1, plain_linear_expression(lhsides[k]));
    const double one = 1.0;
    rhsides.insert(rhsides.end(), reinterpret_cast<const std::uint8_t*>(&one),
                   reinterpret_cast<const std::uint8_t*>(&one) + 8);
    codes.push_back(0);
  }
  collection.bytes(2, rhsides).bytes(3, codes);
  for (std::size_t k = 0; k < lhsides.size(); ++k) collection.str(4, named("c", k));
  Bytes message = Msg{}
                      .bytes(1, SerExpression::encode(m.objective()))
                      .msg(2, collection)
                      .bytes(3, SerEnvironment::encode(*env.read()))
                      .str(4, "chain")
                      .str(5, "Minimize")
                      .b;
  return {std::move(m), std::move(message)};
}

TEST(ModelCodec, StreamedBlobsEqualTheStraightforwardWriter) {
  // The chain's message is larger than what is compressed whole (so it
  // streams) and than the compressor's window; the sample is compressed whole.
  const ChainModel chain = chain_model(2800, 4999);
  ASSERT_GT(chain.message.size(), kWholeMessageLimit);
  EXPECT_EQ(SerModel::encode_v0(chain.model), chain.message);
  struct Case {
    const char* what;
    const Model& model;
    Bytes message;
  };
  const Model sample = sample_model();
  const std::vector<Case> cases = {
      {"chain", chain.model, chain.message},
      {"every kind of term", sample, SerModel::encode_v0(sample)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool compress : {false, true}) {
      for (std::uint32_t level : {1u, 3u, 19u}) {
        if (level == 19 && c.message.size() > 1'000'000) continue;  // slow, and covered by level 3
        EXPECT_EQ(SerModel::seal_v0(c.model, compress, level).take_bytes(),
                  BlobEnvelope::seal(c.message, compress, level, 0))
            << "compress " << compress << " level " << level;
      }
    }
    EXPECT_EQ(SerModel::seal_v0(c.model, true, std::nullopt).take_bytes(), BlobEnvelope::seal(c.message, true, 3, 0));
    const Bytes blob = SerModel::seal_v0(c.model, true, 3).take_bytes();
    EXPECT_EQ(to_bytes(BlobEnvelope::open(blob).bytes()), c.message);
  }
  // The collection and an expression seal the same way.
  const ConstraintCollection& constraints = chain.model.constraints();
  const Bytes collection = SerConstraintCollection::encode(constraints);
  const Expression& longest = constraints.at_position(constraints.size() - 1).constraint.lhs();
  for (bool compress : {false, true}) {
    EXPECT_EQ(SerConstraintCollection::seal(constraints, compress, 3).take_bytes(),
              BlobEnvelope::seal(collection, compress, 3, 0));
    EXPECT_EQ(SerExpression::seal(longest, compress, 3).take_bytes(),
              BlobEnvelope::seal(plain_linear_expression({{0, 1.0}, {4999, 1.0}}), compress, 3, 0));
  }
}

TEST(ModelCodec, LargeModelRoundTripUsesTheMembershipSnapshot) {
  // Enough terms that the id check switches to its dense snapshot.
  ArcEnv env = binaries(3000);
  Model m(std::string("big"), Sense::Min, env);
  for (VarId id = 0; id < 3000; ++id) m.objective_mut().add_linear(id, 1.0 + id);
  for (VarId id = 0; id + 1 < 3000; ++id) m.objective_mut().add_quadratic(id, id + 1, -0.5);
  const Bytes bytes = SerModel::encode_v0(m);
  const Model back = SerModel::decode_v0(bytes);
  EXPECT_EQ(SerModel::encode_v0(back), bytes);
}

// ---- the streamed reader against the straightforward one ----

// What a reader makes of a blob: the model's message, or the failure.
std::string outcome_of(const std::function<Model()>& read) {
  try {
    return "model " + to_hex(SerModel::encode_v0(read()));
  } catch (const IoFailure& failure) {
    return std::string("io ") + failure.what();
  } catch (const ModelError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + " " + e.message();
  } catch (const std::bad_alloc&) {
    return "memory";
  }
}

// Decompressed whole, then read from the buffer.
std::string read_whole(const Bytes& blob) {
  return outcome_of([&] { return SerModel::decode_v0(BlobEnvelope::open(blob).bytes()); });
}

std::string read_streamed(const Bytes& blob) {
  return outcome_of([&] { return SerModel::decode_blob(blob); });
}

Bytes compressed_blob(const Bytes& frames) {
  return SerVersioned::encode_v0(SerCompressed::encode(true, frames));
}

TEST(ModelCodec, StreamedReaderReadsTheChainAsTheStraightforwardOne) {
  // Dense lists far longer than the stream's window, values across its edges.
  const ChainModel chain = chain_model(2800, 4999);
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    const Bytes blob = BlobEnvelope::seal(chain.message, compress, 3, 0);
    const Model streamed = SerModel::decode_blob(blob);
    const Model whole = SerModel::decode_v0(BlobEnvelope::open(blob).bytes());
    EXPECT_EQ(SerModel::encode_v0(streamed), chain.message);
    EXPECT_EQ(SerModel::encode_v0(whole), chain.message);
    EXPECT_TRUE(streamed.env().equal_contents(whole.env()));
    EXPECT_TRUE(streamed.objective().equal_contents(whole.objective()));
    ASSERT_EQ(streamed.constraints().size(), whole.constraints().size());
    EXPECT_EQ(streamed.constraints().get("c2799").lhs().get_linear(2800), 1.0);
    EXPECT_EQ(streamed.objective().env().id(), streamed.env().id());
  }
  // In frames of any size: the message split in two.
  const std::size_t half = chain.message.size() / 2;
  const Bytes split = compressed_blob(concat({zstd_compress(ByteView(chain.message).first(half), 1),
                                              zstd_compress(ByteView(chain.message).subspan(half), 1)}));
  EXPECT_EQ(SerModel::encode_v0(SerModel::decode_blob(split)), chain.message);
  // The chain's constraints alone, over its environment.
  const Bytes collection = SerConstraintCollection::encode(chain.model.constraints());
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    const Bytes blob = BlobEnvelope::seal(collection, compress, 3, 0);
    const ConstraintCollection streamed = SerConstraintCollection::decode_blob(blob, chain.model.env());
    EXPECT_EQ(SerConstraintCollection::encode(streamed), collection);
    EXPECT_EQ(streamed.get("c2800").lhs().get_linear(4999), 1.0);
  }
}

// Where a crafted frame's last block is: the block holding the content's
// end, or an empty block after it.
enum class LastBlock { Holding, Empty };

// One zstd frame of raw blocks holding `content`, declaring `declared` as
// its content size, or no size at all.
Bytes raw_frame(ByteView content, std::optional<std::uint64_t> declared,
                LastBlock last = LastBlock::Holding) {
  constexpr std::size_t kBlock = 128 * 1024;
  // Magic number; then either a single segment with an 8-byte content size,
  // or a window of 128 KiB and no size. Before an empty last block the size
  // follows a window of 128 KiB, so that any size declared opens.
  Bytes frame{0x28, 0xb5, 0x2f, 0xfd};
  if (declared) {
    if (last == LastBlock::Empty) {
      frame.insert(frame.end(), {0xc0, 0x38});
    } else {
      frame.push_back(0xe0);
    }
    for (int k = 0; k < 8; ++k) frame.push_back(static_cast<std::uint8_t>(*declared >> (8 * k)));
  } else {
    frame.insert(frame.end(), {0x00, 0x38});
  }
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(kBlock, content.size() - at);
    const bool holds_last = last == LastBlock::Holding && at + size == content.size();
    const std::uint32_t header = static_cast<std::uint32_t>(size << 3) | (holds_last ? 1U : 0U);
    for (int k = 0; k < 3; ++k) frame.push_back(static_cast<std::uint8_t>(header >> (8 * k)));
    frame.insert(frame.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                 content.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < content.size());
  if (last == LastBlock::Empty) frame.insert(frame.end(), {0x01, 0x00, 0x00});
  return frame;
}

// One frame of zstd's older format v0.7 (magic 0xFD2FB527), which zstd still
// reads: a window of 128 KiB, an 8-byte content size `declared`, raw blocks
// holding `content` and an end block.
Bytes older_format_frame(ByteView content, std::uint64_t declared) {
  constexpr std::size_t kBlock = 128 * 1024;
  Bytes frame{0x27, 0xb5, 0x2f, 0xfd, 0xc0, 0x38};
  for (int k = 0; k < 8; ++k) frame.push_back(static_cast<std::uint8_t>(declared >> (8 * k)));
  for (std::size_t at = 0; at < content.size(); at += kBlock) {
    const std::size_t size = std::min(kBlock, content.size() - at);
    // The block type (1: raw) in the top two bits, then the size in 19 bits.
    frame.insert(frame.end(), {static_cast<std::uint8_t>(0x40 | size >> 16),
                               static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    frame.insert(frame.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                 content.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  frame.insert(frame.end(), {0xc0, 0x00, 0x00});
  return frame;
}

// A skippable frame holding "abcd".
const Bytes kSkippableFrame{0x50, 0x2a, 0x4d, 0x18, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64};

TEST(ModelCodec, StreamedReaderAcceptsAndRefusesAsTheStraightforwardOne) {
  const Bytes env = SerEnvironment::encode(*binaries(8).read());
  const Bytes x0_x1 = plain_linear_expression({{0, 1.0}, {1, 1.0}});
  const Bytes offset_cut{0x19, 0x00};  // an offset of one byte
  const Msg valid_collection = Msg{}.bytes(1, x0_x1).packed_f64(2, {1.0}).packed(3, {0}).str(4, "a");
  const auto model_of = [&](Msg fields) { return fields.bytes(3, env).str(5, "Min").b; };
  // Dense lists in every form the wire rules allow: -0.0, NaN, a zero and a
  // one written in two bytes, single values, lists of unequal lengths.
  Msg dense;
  dense.packed(2, {1, 0, 1}).bytes(2, {0x80, 0x00, 0x81, 0x00}).varint(2, 7);
  dense.packed_f64(4, {-0.0, 2.0, std::nan("")}).f64(4, 3.0).packed_f64(4, {0.0, 5.0, 6.0});
  Bytes zeros(600'000, 0);  // runs longer than the stream's window
  zeros.push_back(1);
  Bytes zero_values(8 * 600'001, 0);
  const double one = 1.0;
  std::memcpy(zero_values.data() + 8 * 600'000, &one, 8);
  Msg deep;
  for (int depth = 0; depth < 101; ++depth) deep.key(9, 3);

  const std::string p = "error 8 decoding failed: " + kProto;  // ErrorKind::Decoding is 8
  struct Case {
    const char* what;
    Bytes message;
    std::string expected;  // the start of the outcome
  };
  const std::vector<Case> cases = {
      {"valid", model_of(Msg{}.bytes(1, x0_x1).msg(2, valid_collection)), "model "},
      {"objective past the end", cut_after(Msg{}.bytes(3, env).str(5, "Min"), 1, 100, {0x08, 0x01}),
       p + "SerModel.objective: buffer underflow"},
      {"constraints past the end, a left-hand side inside that fails",
       cut_after(Msg{}.str(5, "Min"), 2, 1000, Msg{}.bytes(1, offset_cut).b), p + "SerModel.constraints: buffer underflow"},
      {"environment past the end", cut_after(Msg{}.str(5, "Min"), 3, 50, env), p + "SerModel.environment: buffer underflow"},
      {"name past the end", cut_after(Msg{}, 4, 9, {0x61}), p + "SerModel.name: buffer underflow"},
      {"unknown field past the end", cut_after(Msg{}.str(5, "Min"), 9, 9, {0x61}), p + "buffer underflow"},
      {"unknown double cut short", with_raw(Msg{}.str(5, "Min"), {0x49, 0x01, 0x02}), p + "buffer underflow"},
      {"key cut short", with_raw(Msg{}.str(5, "Min"), {0x80}), p + "invalid varint"},
      {"group never closed", with_raw(Msg{}.str(5, "Min"), {0x4b, 0x08, 0x01}), p + "invalid varint"},
      {"groups nested too deep", deep.b, p + "recursion limit reached"},
      {"objective twice, the first malformed", model_of(Msg{}.bytes(1, offset_cut).bytes(1, x0_x1)), "model "},
      {"objective after malformed constraints: the objective's failure first",
       model_of(Msg{}
                    .bytes(2, Msg{}.bytes(1, {}).packed_f64(2, {0.0}).packed(3, {7}).str(4, "a").b)
                    .bytes(1, offset_cut)),
       p + "SerExpression.offset: buffer underflow"},
      {"the collection's own failure before its left-hand sides'",
       model_of(Msg{}.bytes(2, Msg{}.bytes(1, offset_cut).varint(2, 1).b)),
       p + "SerConstraintCollection.rhsides: invalid wire type: Varint (expected SixtyFourBit)"},
      {"a left-hand side past the shortest list is not read",
       model_of(Msg{}.msg(2, Msg{valid_collection}.bytes(1, offset_cut))), "model "},
      {"a failure of the message itself after nested ones",
       Msg{}.bytes(1, offset_cut).bytes(2, Msg{}.bytes(1, offset_cut).b).bytes(4, {0xff}).str(5, "Min").b,
       p + "SerModel.name: invalid string value: data is not UTF-8 encoded"},
      {"the sense before the environment", Msg{}.bytes(3, Msg{}.packed(3, {0}).b).str(5, "nope").b,
       "error 8 decoding failed: Matching variant not found"},
      {"dense lists in every form", model_of(Msg{}.msg(1, dense)), "model "},
      {"long zero runs", model_of(Msg{}.bytes(1, Msg{}.bytes(2, zeros).bytes(4, zero_values).b)),
       p + "SerExpression.linear: variable 600000 is not in the environment"},
      {"a partial double inside the message", model_of(Msg{}.bytes(1, Msg{}.bytes(4, Bytes(13, 0)).f64(3, 1.0).b)),
       p + "SerExpression.linear: delimited length exceeded"},
      {"a partial double at its end", model_of(Msg{}.bytes(1, Msg{}.bytes(4, Bytes(13, 0)).b)),
       p + "SerExpression.linear: buffer underflow"},
      {"a partial double that would end at its end",
       model_of(Msg{}.bytes(1, Msg{}.bytes(4, Bytes(13, 0)).varint(5, 128).b)),
       p + "SerExpression.linear: delimited length exceeded"},
      {"a flag running past its list", model_of(Msg{}.bytes(1, with_raw(Msg{}, {0x12, 0x01, 0x80, 0x01}))),
       p + "SerExpression.active: delimited length exceeded"},
      {"a group skipped inside an expression", model_of(Msg{}.bytes(1, with_raw(Msg{}, {0xa3, 0x01, 0x08, 0x05, 0xa4, 0x01}))),
       "model "},
      {"quadratic rows past their list",
       model_of(Msg{}.bytes(1, Msg{}.varint(5, 1).packed(6, {0}).packed(7, {1}).packed_f64(8, {1.0}).packed(9, {2}).b)),
       p + "SerExpression.quad_neighborhoods_len: row length runs past the end of quad_neighborhoods"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Bytes& blob : {BlobEnvelope::seal(c.message, false, 3, 0), BlobEnvelope::seal(c.message, true, 3, 0)}) {
      const std::string whole = read_whole(blob);
      EXPECT_TRUE(whole.starts_with(c.expected)) << whole.substr(0, 300);
      EXPECT_EQ(read_streamed(blob), whole);
    }
  }

  // Frames that do not decompress: the decompressor's failure comes first,
  // also where the message fails before the frame does.
  const Bytes message = model_of(Msg{}.bytes(1, x0_x1).msg(2, valid_collection));
  const Bytes frame = zstd_compress(message, 3);
  Bytes malformed_first(200'000, 0x41);
  malformed_first[0] = 0x00;  // field 0
  const Bytes malformed_frame = zstd_compress(malformed_first, 3);
  const std::string as_message = read_whole(compressed_blob(frame));
  // The collection {c: 0 <= 1}.
  const Bytes zero_at_most_one = Msg{}.bytes(1, {}).packed_f64(2, {1.0}).packed(3, {0}).str(4, "c").b;
  struct FrameCase {
    const char* what;
    Bytes blob;
    std::string expected;
  };
  const std::vector<FrameCase> frame_cases = {
      {"empty", compressed_blob({}), "io incomplete frame"},
      {"cut short", compressed_blob(Bytes(frame.begin(), frame.end() - 1)), "io incomplete frame"},
      {"message malformed, then cut short", compressed_blob(Bytes(malformed_frame.begin(), malformed_frame.end() - 3)),
       "io incomplete frame"},
      {"message malformed, then garbage", compressed_blob(concat({malformed_frame, Bytes(5, 0)})),
       "io Unknown frame descriptor"},
      {"garbage after the frame", compressed_blob(concat({frame, Bytes(5, 0)})), "io Unknown frame descriptor"},
      {"two frames", compressed_blob(concat({zstd_compress(ByteView(message).first(7), 3),
                                             zstd_compress(ByteView(message).subspan(7), 3)})),
       "model "},
      {"message malformed in a whole frame", compressed_blob(malformed_frame), p + "invalid tag value: 0"},
      // zstd decodes a frame whose declared content fits the room offered in
      // one pass, and then names its failures by that room.
      {"a frame declaring 2 bytes too few", compressed_blob(raw_frame(malformed_first, 199'998)),
       "io Destination buffer is too small"},
      {"a frame declaring 2 bytes too many", compressed_blob(raw_frame(malformed_first, 200'002)),
       "io Data corruption detected"},
      {"a frame without its size", compressed_blob(raw_frame(message, std::nullopt)), "model "},
      {"a frame without its size, then a frame with", compressed_blob(concat({raw_frame(message, std::nullopt),
                                                                              raw_frame(message, message.size())})),
       "model "},
      // zstd holds a frame's content against its declared size only at a last
      // block that holds bytes; the readers check it at every frame's end.
      {"a frame declaring 2^20 bytes, ended by an empty block",
       compressed_blob(raw_frame(message, std::uint64_t{1} << 20, LastBlock::Empty)),
       "io Data corruption detected"},
      {"a frame declaring 2^21 bytes, ended by an empty block",
       compressed_blob(raw_frame(message, std::uint64_t{1} << 21, LastBlock::Empty)),
       "io Data corruption detected"},
      {"a frame declaring 2^26 bytes, ended by an empty block",
       compressed_blob(raw_frame(message, std::uint64_t{1} << 26, LastBlock::Empty)),
       "io Data corruption detected"},
      {"a frame declaring 2^40 bytes, ended by an empty block",
       compressed_blob(raw_frame(message, std::uint64_t{1} << 40, LastBlock::Empty)),
       "io Data corruption detected"},
      {"the sense alone in a frame declaring 2^40 bytes, ended by an empty block",
       hex("12 1d 08 01 12 19 28 b5 2f fd c0 38 00 00 00 00 00 01 00 00 28 00 00 2a 03 4d 69 6e 01 00 00"),
       "io Data corruption detected"},
      {"a whole collection frame, then a frame declaring no bytes that holds three",
       compressed_blob(concat({zstd_compress(zero_at_most_one, 3), raw_frame(Bytes{0x61, 0x62, 0x63}, 0)})),
       "io Data corruption detected"},
      {"skippable frames before and after the frame",
       compressed_blob(concat({kSkippableFrame, frame, kSkippableFrame})), as_message},
      // Frames of zstd's older format read, and are held to their declared size, as the current one's.
      {"an older-format frame", compressed_blob(older_format_frame(message, message.size())), as_message},
      {"an older-format frame declaring 2 bytes too few",
       compressed_blob(older_format_frame(message, message.size() - 2)), "io Data corruption detected"},
      {"an older-format frame declaring 2 bytes too many",
       compressed_blob(older_format_frame(message, message.size() + 2)), "io Data corruption detected"},
      // Its own size, not that of every frame from it on.
      {"an older-format frame of its size, then a current frame",
       compressed_blob(concat({older_format_frame(ByteView(message).first(7), 7),
                               zstd_compress(ByteView(message).subspan(7), 3)})),
       as_message},
  };
  ASSERT_TRUE(as_message.starts_with("model ")) << as_message;
  const ArcEnv binaries8 = binaries(8);
  for (const FrameCase& c : frame_cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = read_whole(c.blob);
    EXPECT_TRUE(whole.starts_with(c.expected)) << whole.substr(0, 300);
    EXPECT_EQ(read_streamed(c.blob), whole);
    // The same frames read as a collection, whatever they make of it.
    expect_collection_readers_agree(c.blob, binaries8);
  }
}

TEST(CollectionCodec, StreamedReaderAgreesOnDamagedBlobs) {
  // Every byte of a small collection's blobs flipped in turn, in a few ways.
  const ArcEnv env = binaries(3);
  ConstraintCollection c;
  Expression quadratic = sum_of(env, {0, 2});
  quadratic.add_quadratic(0, 1, -2.5);
  quadratic.add_higher_order(std::vector<VarId>{0, 1, 2}, 0.5);
  c.add(Constraint::create(std::move(quadratic), Comparator::Le, std::string("cap"), 3.0));
  c.add(Constraint::create(sum_of(env, {1}), Comparator::Ge, std::string("g"), -1.0));
  const Bytes message = SerConstraintCollection::encode(c);
  for (bool compress : {false, true}) {
    const Bytes blob = BlobEnvelope::seal(message, compress, 3, 0);
    for (std::size_t at = 0; at < blob.size(); ++at) {
      for (std::uint8_t mask : {0x01, 0x80, 0xff}) {
        SCOPED_TRACE(::testing::Message() << "compress " << compress << " byte " << at << " mask " << int{mask});
        Bytes damaged = blob;
        damaged[at] ^= mask;
        expect_collection_readers_agree(damaged, env);
      }
    }
  }
}

TEST(ModelCodec, ListsBeyondTheMemoryLeftAreRefusedByBothReaders) {
  // Lists grown from a message of a few megabytes, against 1 MiB of memory
  // left: each reader refuses with std::bad_alloc before the list takes it
  // (the reader of the whole message already when decompressing it).
  const Bytes env = SerEnvironment::encode(*binaries(8).read());
  const auto model_of = [&](Msg fields) { return fields.bytes(3, env).str(5, "Min").b; };
  Bytes alternating_flags;
  for (int i = 0; i < (1 << 22) + 64; ++i) alternating_flags.push_back(i % 2 == 0 ? 1 : 0);
  Bytes alternating_values;
  for (int i = 0; i < 1 << 16; ++i) {
    const double value = i % 2 == 0 ? 1.0 : 2.0;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    alternating_values.insert(alternating_values.end(), raw, raw + 8);
  }
  const Bytes ids(1 << 20, 0);  // a million ids 0, one byte each
  const Msg collection = Msg{}.bytes(1, {}).packed_f64(2, {0.0}).packed(3, {0}).str(4, "a");
  struct Case {
    const char* what;
    Bytes message;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"small enough",
       model_of(Msg{}.bytes(1, plain_linear_expression({{0, 1.0}, {7, 2.0}})).msg(2, collection)), false},
      {"right-hand sides", model_of(Msg{}.bytes(2, Msg{}.bytes(2, Bytes(8 << 18, 0)).b)), true},
      {"comparators", model_of(Msg{}.bytes(2, Msg{}.bytes(3, ids).b)), true},
      {"quadratic neighbours", model_of(Msg{}.bytes(1, Msg{}.varint(5, 1).bytes(7, ids).b)), true},
      {"higher-order ids", model_of(Msg{}.bytes(1, Msg{}.varint(10, 1).bytes(12, ids).b)), true},
      {"flags", model_of(Msg{}.bytes(1, Msg{}.bytes(2, alternating_flags).b)), true},
      {"coefficients before their flags", model_of(Msg{}.bytes(1, Msg{}.bytes(4, alternating_values).b)),
       true},
      {"environment", Msg{}.bytes(3, Msg{}.bytes(3, ids).b).str(5, "Min").b, true},
  };
  // The blobs are sealed before the memory left is lowered: writing a
  // message is guarded too.
  std::vector<std::pair<const Case*, Bytes>> blobs;
  for (const Case& c : cases) {
    for (const bool compress : {false, true}) blobs.emplace_back(&c, BlobEnvelope::seal(c.message, compress, 3, 0));
  }
  // The streamed reader copies the names out of the stream as they pass.
  Msg names;
  for (int i = 0; i < 1 << 19; ++i) names.str(4, "ab");
  const Bytes names_blob = BlobEnvelope::seal(model_of(Msg{}.msg(2, names)), false, 3, 0);

  const AssumedAvailableMemory left(1024 * 1024);
  for (const auto& [c, blob] : blobs) {
    SCOPED_TRACE(c->what);
    const std::string whole = read_whole(blob);
    EXPECT_EQ(whole == "memory", c->refused) << whole.substr(0, 300);
    EXPECT_EQ(read_streamed(blob) == "memory", c->refused);
  }
  EXPECT_EQ(read_streamed(names_blob), "memory");
}

}  // namespace
}  // namespace qvm
