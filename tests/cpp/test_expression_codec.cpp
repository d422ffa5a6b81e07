// Expression codec: exact layout-0 bytes, both readers, inverted binary
// terms, ids the environment lacks, and malformed lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "codec_test_util.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"
#include "serializer/dense_linear_lists.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/expression_codec.hpp"
#include "serializer/expression_parts.hpp"

namespace qvm {
namespace {

using testing::expect_decoding;
using testing::hex;
using testing::kProto;
using testing::Msg;
using testing::binaries;
using testing::to_hex;

// Starts from the constant `offset` and adds each linear term in the given order.
Expression linear_of(const ArcEnv& env, std::initializer_list<std::pair<VarId, double>> terms,
                     double offset = 0) {
  Expression e = Expression::constant(env, offset);
  for (const auto& [id, c] : terms) e.add_linear(id, c);
  return e;
}

// Writes with `encode` and reads back with the layout-0 reader into the same environment.
Expression round_trip(const Expression& e) {
  return SerExpression::decode_v0(SerExpression::encode(e), e.env());
}

TEST(ExpressionCodec, EmptyExpressionIsAnEmptyMessage) {
  const ArcEnv env = binaries(1);
  const Expression e(env);
  // With no terms and a zero offset, nothing is written at all.
  EXPECT_TRUE(SerExpression::encode(e).empty());
  EXPECT_TRUE(Expression::is_equal(round_trip(e), e));
}

TEST(ExpressionCodec, LinearLayoutExactBytes) {
  const ArcEnv env = binaries(4);
  // 2x + 3
  EXPECT_EQ(to_hex(SerExpression::encode(linear_of(env, {{0, 2.0}}, 3.0))),
            "08 01 12 01 01 19 00 00 00 00 00 00 08 40 22 08 00 00 00 00 00 00 00 40");
  // x0 + 2 x3: dense lists of four entries
  const Expression e = linear_of(env, {{0, 1.0}, {3, 2.0}});
  EXPECT_EQ(to_hex(SerExpression::encode(e)),
            "08 02 12 04 01 00 00 01 22 20 "
            "00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40");
  // The dense lists must read back to an expression that `is_equal` to the original.
  EXPECT_TRUE(Expression::is_equal(round_trip(e), e));
}

TEST(ExpressionCodec, QuadraticAndHigherOrderExactBytes) {
  const ArcEnv env = binaries(5);
  Expression e(env);
  // x*y - x*z (rows by the smaller id), a cancelling row stays written.
  e.add_quadratic(0, 1, 1.0);
  e.add_quadratic(0, 2, -1.0);
  e.add_higher_order(std::vector<VarId>{4, 2, 3}, 0.5);
  const Bytes bytes = SerExpression::encode(e);
  EXPECT_EQ(to_hex(bytes),
            "08 05 12 05 01 01 01 01 01 "                                      // 5 variables, active 0..4
            "28 01 32 01 00 3a 02 01 02 "                                      // one row: 0 -> 1, 2
            "42 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 f0 bf 4a 01 02 "  // values, lens
            "50 01 5a 08 00 00 00 00 00 00 e0 3f 62 03 02 03 04 6a 01 03");    // ho: 0.5 over 2-3-4
  EXPECT_TRUE(Expression::is_equal(round_trip(e), e));
}

TEST(ExpressionCodec, PartsPresentWithoutTermsReadBackAbsent) {
  const ArcEnv env = binaries(1);
  Expression e(env);
  e.make_quadratic_present();
  e.make_higher_order_present();
  e.set_offset(-0.0);
  // An empty part that is present, and a −0.0 offset, are both written as nothing. The reader
  // therefore returns absent parts and a +0.0 offset: presence and the sign of a zero offset are
  // not kept.
  EXPECT_TRUE(SerExpression::encode(e).empty());
  const Expression back = round_trip(e);
  EXPECT_FALSE(back.quadratic().has_value());
  EXPECT_FALSE(back.higher_order().has_value());
  EXPECT_FALSE(std::signbit(back.offset()));
}

// Each part holds a stored zero, and the three parts then read back differently.
TEST(ExpressionCodec, StoredZeroCoefficients) {
  const ArcEnv env = binaries(4);
  Expression e(env);
  e.add_linear(1, 1.0);
  e.add_linear(1, -1.0);  // stored 0.0
  e.add_quadratic(0, 2, 0.0);
  e.add_higher_order(std::vector<VarId>{0, 1, 3}, 0.0);
  const Bytes bytes = SerExpression::encode(e);
  // The zero linear term is written as 0.0 under a true flag ...
  EXPECT_NE(to_hex(bytes).find("12 04 01 01 01 01 22 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
            std::string::npos)
      << to_hex(bytes);
  const Expression back = round_trip(e);
  // ... and only the higher-order zero comes back.
  EXPECT_FALSE(back.linear().contains(1));
  EXPECT_TRUE(back.quadratic().has_value());
  EXPECT_TRUE(back.quadratic()->empty());
  ASSERT_TRUE(back.higher_order().has_value());
  EXPECT_EQ(back.higher_order()->size(), 1u);
}

TEST(ExpressionCodec, InvertedBinaryLinearTermsSurvive) {
  const ArcEnv env = binaries(2);
  // The inverted partner of x0 takes the id just past the environment's two variables.
  const VarRef nx = VarRef(env, 0).invert();  // id 2
  Expression e = linear_of(env, {{1, 1.5}});
  e.add_linear(nx.id(), -2.0);
  e.add_quadratic(0, nx.id(), 4.0);
  const Bytes bytes = SerExpression::encode(e);
  // num_variables counts x0 and x1 only; active marks every linear id.
  EXPECT_EQ(to_hex(bytes).substr(0, 20), "08 02 12 03 01 01 01") << to_hex(bytes);
  const Expression back = round_trip(e);
  EXPECT_TRUE(Expression::is_equal(back, e));
  EXPECT_EQ(back.get_linear(nx.id()), -2.0);
  // Only an inverted variable: num_variables 0, yet the term is kept.
  const Expression only = linear_of(env, {{nx.id(), 3.0}});
  // A term on an inverted variable alone still survives the round trip.
  EXPECT_EQ(round_trip(only).get_linear(nx.id()), 3.0);
}

TEST(ExpressionCodec, InvertedBinaryWithoutALinearTermIsNotActive) {
  // x[last] + 2 x0 ~x0: the inverted partner of x0 takes the highest id but
  // no flag, so `active` ends at x[last]. Ids far apart keep the term ids as
  // a sorted list rather than marks; both forms write the same lists.
  for (const VarId last : {VarId{3}, VarId{6000}}) {
    SCOPED_TRACE(last);
    const ArcEnv env = binaries(static_cast<int>(last) + 1);
    const VarId nx = VarRef(env, 0).invert().id();
    ASSERT_EQ(nx, last + 1);
    Expression e = linear_of(env, {{last, 1.0}});
    e.add_quadratic(0, nx, 2.0);
    // `active` and the dense `linear` buffer cover ids 0..last, one byte and eight bytes per id,
    // and x0 is marked only because it appears in the pair.
    Bytes active(last + 1, 0), linear(8 * (last + 1), 0);
    active[0] = active[last] = 1;
    const double one = 1.0;
    // 1.0 goes into the eight-byte slot of `last`; every other slot stays zero.
    std::memcpy(linear.data() + 8 * last, &one, 8);
    // The field numbers here match the names in the decoding errors below: 4 is linear, 6 is
    // quad_neighborhood_indices, 7 is quad_neighborhoods, and 9 is quad_neighborhoods_len.
    const Bytes expected = Msg{}
                               .varint(1, 2)
                               .bytes(2, active)
                               .bytes(4, linear)
                               .varint(5, 1)
                               .packed(6, {0})
                               .packed(7, {nx})
                               .packed_f64(8, {2.0})
                               .packed(9, {1})
                               .b;
    EXPECT_EQ(SerExpression::encode(e), expected);
  }
}

TEST(ExpressionCodec, ReadersMergeRepeatsAndOrderPairs) {
  const ArcEnv env = binaries(8);
  // Row 7 with neighbour 3 reads back as (3, 7); a repeated pair is summed;
  // a 0.0 entry is skipped; NaN is kept.
  const Bytes bytes = Msg{}
                          .varint(5, 2)
                          .packed(6, {7, 3})
                          .packed(7, {3, 7, 5})
                          .packed_f64(8, {1.0, 2.0, 0.0})
                          .packed(9, {1, 2})
                          .b;
  const Expression e = SerExpression::decode_v0(bytes, env);
  ASSERT_TRUE(e.quadratic().has_value());
  EXPECT_EQ(e.get_quadratic(3, 7), 3.0);
  EXPECT_EQ(e.quadratic()->num_pairs(), 1u);

  const Expression nan = SerExpression::decode_v0(
      Msg{}.varint(5, 1).packed(6, {1}).packed(7, {2}).packed_f64(8, {std::nan("")}).packed(9, {1}).b, env);
  EXPECT_TRUE(std::isnan(nan.get_quadratic(1, 2)));

  // A dense entry counts only under a true active flag.
  const Expression dense =
      SerExpression::decode_v0(Msg{}.packed(2, {0, 1}).packed_f64(4, {5.0, 6.0, 7.0}).b, env);
  EXPECT_EQ(dense.linear().size(), 1u);
  EXPECT_EQ(dense.get_linear(1), 6.0);
}

TEST(ExpressionCodec, Layout1SparseLinear) {
  const ArcEnv env = binaries(6);
  // In layout 1 with field 19 set, field 14 gives the ids for the values of field 4 by position:
  // id 5 takes 1.0 and id 2 takes 2.0.
  const Bytes sparse = Msg{}.packed_f64(4, {1.0, 2.0}).packed(14, {5, 2}).varint(19, 1).b;
  const Expression e = SerExpression::decode_versioned(sparse, PayloadVersion::V1, env);
  EXPECT_EQ(e.linear().size(), 2u);
  EXPECT_EQ(e.get_linear(2), 2.0);
  EXPECT_EQ(e.get_linear(5), 1.0);
  // Layout 0 skips fields 14 and 19: with no active flags nothing is read.
  EXPECT_TRUE(SerExpression::decode_versioned(sparse, PayloadVersion::V0, env).linear().empty());
  // Layout 1 without is_new reads the dense form.
  const Bytes dense = Msg{}.packed(2, {1}).packed_f64(4, {4.0}).b;
  EXPECT_EQ(SerExpression::decode_v1(dense, env).get_linear(0), 4.0);
}

TEST(ExpressionCodec, MalformedInputIsADecodingFailure) {
  const ArcEnv env = binaries(4);
  const std::string p = kProto + "SerExpression.";
  struct Case {
    const char* what;
    Bytes bytes;
    std::string detail;
  };
  // Each case must fail as a decoding error whose detail names the field at fault.
  const std::vector<Case> cases = {
      {"offset as varint", Msg{}.varint(3, 1).b,
       p + "offset: invalid wire type: Varint (expected SixtyFourBit)"},
      {"truncated doubles", hex("22 08 00 00"), p + "linear: buffer underflow"},
      // The cut last double would end exactly where the input ends: past its list only.
      {"a cut last double before a field of 3 bytes", Msg{}.bytes(4, Bytes(13, 0)).varint(5, 128).b,
       p + "linear: delimited length exceeded"},
      {"row longer than neighbours",
       Msg{}.varint(5, 1).packed(6, {0}).packed(7, {1}).packed_f64(8, {1.0, 2.0}).packed(9, {2}).b,
       p + "quad_neighborhoods_len: row length runs past the end of quad_neighborhoods"},
      {"row longer than values",
       Msg{}.varint(5, 1).packed(6, {0}).packed(7, {1, 2}).packed_f64(8, {1.0}).packed(9, {2}).b,
       p + "quad_neighborhoods_len: row length runs past the end of quad_neighborhoods"},
      {"huge row length",
       Msg{}.varint(5, 1).packed(6, {0}).packed(7, {1}).packed_f64(8, {1.0}).packed(9, {4294967295u}).b,
       p + "quad_neighborhoods_len: row length runs past the end of quad_neighborhoods"},
      {"later row overruns only together with the earlier ones",
       Msg{}.varint(5, 2).packed(6, {0, 1}).packed(7, {1, 2, 3}).packed_f64(8, {1.0, 2.0, 3.0}).packed(9, {2, 2}).b,
       p + "quad_neighborhoods_len: row length runs past the end of quad_neighborhoods"},
      {"rows overrun the values only in sum",
       Msg{}.varint(5, 3).packed(6, {0, 1, 2}).packed(7, {1, 2, 3, 3}).packed_f64(8, {1.0, 2.0, 3.0})
           .packed(9, {1, 1, 2}).b,
       p + "quad_neighborhoods_len: row length runs past the end of quad_neighborhoods"},
      {"higher-order term of two ids", Msg{}.varint(10, 1).packed_f64(11, {1.0}).packed(12, {0, 1}).packed(13, {2}).b,
       p + "ho_lens: a higher-order term has at least three ids"},
      {"higher-order term of no ids", Msg{}.varint(10, 1).packed_f64(11, {1.0}).packed(13, {0}).b,
       p + "ho_lens: a higher-order term has at least three ids"},
      {"term longer than ids", Msg{}.varint(10, 1).packed_f64(11, {1.0}).packed(12, {0, 1}).packed(13, {3}).b,
       p + "ho_lens: term length runs past the end of ho_indices"},
      {"linear id not in environment",
       Msg{}.packed(2, {0, 0, 0, 0, 0, 1}).packed_f64(4, {0, 0, 0, 0, 0, 1.0}).b,
       p + "linear: variable 5 is not in the environment"},
      {"row id not in environment",
       Msg{}.varint(5, 1).packed(6, {4294967295u}).packed(7, {1}).packed_f64(8, {1.0}).packed(9, {1}).b,
       p + "quad_neighborhood_indices: variable 4294967295 is not in the environment"},
      {"neighbour id not in environment",
       Msg{}.varint(5, 1).packed(6, {0}).packed(7, {9}).packed_f64(8, {1.0}).packed(9, {1}).b,
       p + "quad_neighborhoods: variable 9 is not in the environment"},
      {"higher-order id not in environment",
       Msg{}.varint(10, 1).packed_f64(11, {0.0}).packed(12, {0, 1, 4000000000u}).packed(13, {3}).b,
       p + "ho_indices: variable 4000000000 is not in the environment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_decoding([&] { (void)SerExpression::decode_v0(c.bytes, env); }, c.detail);
  }
  // The layout-1 sparse ids are checked against the environment too: id 7 is past its four
  // variables.
  expect_decoding(
      [&] {
        (void)SerExpression::decode_v1(Msg{}.packed_f64(4, {1.0}).packed(14, {7}).varint(19, 1).b, env);
      },
      p + "linear_indices: variable 7 is not in the environment");
}

// The dense lists as both readers hold them, fed in runs as the readers feed
// them, so lists of billions of entries cost nothing to build here.
TEST(ExpressionCodec, DenseListsGiveTheTermsUnderTrueFlags) {
  // 2^32 is the first position past the ids, since 4294967295 is still accepted as an id in the
  // case below.
  constexpr std::uint64_t kIds = std::uint64_t{1} << 32;
  struct Case {
    const char* what;
    std::function<void(DenseLinearLists&)> feed;
    std::vector<std::pair<VarId, double>> terms;
    std::optional<std::uint64_t> past_ids;
  };
  const auto flags = [](DenseLinearLists& d, std::initializer_list<int> values) {
    for (int v : values) d.add_flag(v != 0);
  };
  const auto coefficients = [](DenseLinearLists& d, std::initializer_list<double> values) {
    for (double v : values) d.add_coefficient(v);
  };
  const std::vector<Case> cases = {
      {"flags first",
       [&](DenseLinearLists& d) {
         // Flags {1, 0, 1, 1} give ids 0 and 3. The 0.0 under id 2 is skipped, and the fifth
         // coefficient has no flag.
         flags(d, {1, 0, 1, 1});
         coefficients(d, {2.0, 3.0, 0.0, 4.0, 5.0});
       },
       {{0, 2.0}, {3, 4.0}},
       std::nullopt},
      {"coefficients first, lists of unequal lengths",
       [&](DenseLinearLists& d) {
         coefficients(d, {2.0, 3.0, -0.0, 4.0, 5.0});
         flags(d, {1, 1, 1, 1});
       },
       {{0, 2.0}, {1, 3.0}, {3, 4.0}},
       std::nullopt},
      {"both in pieces, taken as their flags are known or later",
       [&](DenseLinearLists& d) {
         // The flags 1,0,1,0,1,1,0,1 over coefficients 1..8 give ids 0, 2, 4, 5 and 7.
         flags(d, {1, 0, 1, 0});
         coefficients(d, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
         flags(d, {1, 1, 0, 1});
         coefficients(d, {7.0, 8.0});
       },
       {{0, 1.0}, {2, 3.0}, {4, 5.0}, {5, 6.0}, {7, 8.0}},
       std::nullopt},
      {"both in pieces, runs of zeros between",
       [&](DenseLinearLists& d) {
         // The true flag sits at 70, and the coefficients 0..68 are zero, so 1.0 lands at 69, 70
         // and 71. Flags 71..270 are false and 271 is true, and coefficients 72..270 are zero, so
         // 6.0 lands at 271.
         d.add_false_flags(70);
         flags(d, {1});
         d.add_zero_coefficients(69);
         coefficients(d, {1.0, 1.0, 1.0});
         d.add_false_flags(200);
         flags(d, {1});
         d.add_zero_coefficients(199);
         coefficients(d, {6.0});
       },
       {{70, 1.0}, {271, 6.0}},
       std::nullopt},
      {"a term at 2^32 + 5 is no term of id 5",
       [](DenseLinearLists& d) {
         d.add_false_flags(kIds + 5);
         d.add_flag(true);
         d.add_zero_coefficients(kIds + 5);
         d.add_coefficient(3.0);
       },
       {},
       kIds + 5},
      {"the terms before a position past the ids come first",
       [](DenseLinearLists& d) {
         d.add_false_flags(5);
         d.add_flag(true);
         // The true flags fall at 5, 2^32 + 5 and 2^32 + 6. Only id 5 is returned, and the first
         // position past the ids is reported.
         d.add_false_flags(kIds - 1);
         d.add_flag(true);
         d.add_flag(true);
         d.add_zero_coefficients(5);
         d.add_coefficient(1.0);
         d.add_zero_coefficients(kIds - 1);
         d.add_coefficient(3.0);
         d.add_coefficient(4.0);
       },
       {{5, 1.0}},
       kIds + 5},
      {"a term at exactly 2^32 is no term of id 0, its flag known first",
       [](DenseLinearLists& d) {
         d.add_false_flags(kIds);
         d.add_flag(true);
         d.add_zero_coefficients(kIds);
         d.add_coefficient(3.0);
       },
       {},
       kIds},
      {"a term at exactly 2^32 is no term of id 0, its coefficient known first",
       [](DenseLinearLists& d) {
         d.add_zero_coefficients(kIds);
         d.add_coefficient(3.0);
         d.add_false_flags(kIds);
         d.add_flag(true);
       },
       {},
       kIds},
      {"the last id is an id",
       [](DenseLinearLists& d) {
         d.add_false_flags(kIds - 1);
         d.add_flag(true);
         d.add_zero_coefficients(kIds - 1);
         d.add_coefficient(3.0);
       },
       {{4294967295u, 3.0}},
       std::nullopt},
      {"past the ids, without a coefficient",
       [](DenseLinearLists& d) {
         // The flag past the ids meets only zero coefficients, so nothing is a term and nothing is
         // reported past the ids.
         d.add_false_flags(kIds + 5);
         d.add_flag(true);
         d.add_zero_coefficients(kIds + 6);
       },
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DenseLinearLists lists;
    c.feed(lists);
    std::vector<OneVarTerm> terms;
    EXPECT_EQ(lists.append_terms(terms), c.past_ids);
    std::vector<std::pair<VarId, double>> got;
    for (const OneVarTerm& t : terms) got.emplace_back(t.idx, t.bias);
    EXPECT_EQ(got, c.terms);
  }
}

TEST(ExpressionCodec, DenseFlagsCostAtMostTwiceABitset) {
  // Alternating flags, before or after the coefficients (as a crafted
  // message may hold them): each true flag once cost a run of 16 bytes,
  // 8 bytes per entry.
  constexpr std::uint64_t kEntries = 1 << 21;
  for (const bool flags_first : {true, false}) {
    SCOPED_TRACE(flags_first);
    DenseLinearLists lists;
    const auto add_flags = [&] {
      for (std::uint64_t i = 0; i < kEntries; ++i) lists.add_flag(i % 2 == 0);
    };
    if (flags_first) add_flags();
    lists.add_zero_coefficients(kEntries - 2);
    lists.add_coefficient(1.5);
    lists.add_coefficient(2.5);
    if (!flags_first) add_flags();
    // Two bitsets, and the room a growing list keeps: 4 bits per entry.
    EXPECT_LE(lists.held_bytes(), kEntries / 2);
    std::vector<OneVarTerm> terms;
    // Positions 2^21 − 2 and 2^21 − 1 hold the only non-zero coefficients; the first has an even
    // index, so its flag is true, and the second's is false.
    EXPECT_EQ(lists.append_terms(terms), std::nullopt);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].idx, kEntries - 2);
    EXPECT_EQ(terms[0].bias, 1.5);
  }
}

TEST(ExpressionCodec, APositionPastTheIdsIsRefusedAfterTheTermsBeforeIt) {
  const ArcEnv env = binaries(6);
  const std::string p = kProto + "SerExpression.linear: variable ";
  const std::vector<OneVarTerm> present = {{5, 1.0}};
  const std::vector<OneVarTerm> missing = {{5, 1.0}, {7, 1.0}};
  constexpr std::uint64_t kIds = std::uint64_t{1} << 32;
  struct Case {
    const char* what;
    std::span<const OneVarTerm> terms;
    std::uint64_t past_ids;
    std::string detail;
  };
  // `build_expression` is fed its parts directly. A term missing from the environment is reported
  // before the position past the ids.
  for (const Case& c :
       {Case{"past the ids", present, kIds + 5, p + "4294967301 is not in the environment"},
        Case{"the first position past the ids", present, kIds, p + "4294967296 is not in the environment"},
        Case{"a missing id first", missing, kIds + 5, p + "7 is not in the environment"}}) {
    SCOPED_TRACE(c.what);
    ExpressionParts parts;
    parts.linear = c.terms;
    parts.linear_past_ids = c.past_ids;
    EnvMembership membership(env);
    expect_decoding([&] { (void)build_expression(parts, env, membership); }, c.detail);
  }
}

TEST(ExpressionCodec, ManyLookupsOverASparseEnvironment) {
  // Enough ids to switch the membership check to its snapshot, over an
  // environment with one very large id.
  const Bytes env_bytes = [] {
    Msg m;
    Bytes ids, names;
    std::vector<std::uint64_t> list;
    for (std::uint64_t i = 0; i < 600; ++i) list.push_back(i);
    list.push_back(4294967290u);
    Bytes body;
    for (std::uint64_t id : list) testing::put_varint(body, id);
    m.bytes(3, body);
    for (std::size_t k = 0; k < list.size(); ++k) m.str(7, testing::named("v", k));
    return m.b;
  }();
  // The environment holds ids 0..599 and 4294967290, with field 3 listing the ids and each field 7
  // giving one name.
  const ArcEnv env(SerEnvironment::decode_v0(env_bytes));
  // 600 linear terms (past the lookup threshold), then one pair with the
  // large id; the dense lists of the writer would be sized by that id, so
  // the message is built by hand.
  Bytes active, linear;
  for (int i = 0; i < 600; ++i) {
    active.push_back(1);
    const double c = 1.0 + i;
    // Copies the raw bytes of each double in host order into the dense linear list.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&c);
    linear.insert(linear.end(), raw, raw + 8);
  }
  const Bytes head = Msg{}.bytes(2, active).bytes(4, linear).b;
  Bytes good = head;
  const Bytes pair =
      Msg{}.varint(5, 1).packed(6, {3}).packed(7, {4294967290u}).packed_f64(8, {2.0}).packed(9, {1}).b;
  good.insert(good.end(), pair.begin(), pair.end());
  const Expression e = SerExpression::decode_v0(good, env);
  EXPECT_EQ(e.linear().size(), 600u);
  // The large id is found whether it sits in the row or among the neighbours.
  EXPECT_EQ(e.get_quadratic(4294967290u, 3), 2.0);
  Bytes bad = head;
  const Bytes missing =
      Msg{}.varint(5, 1).packed(6, {3}).packed(7, {4294967291u}).packed_f64(8, {1.0}).packed(9, {1}).b;
  bad.insert(bad.end(), missing.begin(), missing.end());
  expect_decoding([&] { (void)SerExpression::decode_v0(bad, env); },
                  kProto + "SerExpression.quad_neighborhoods: variable 4294967291 is not in the environment");
}

TEST(ExpressionCodec, WritingAVariableThatIsGoneFails) {
  const ArcEnv env = binaries(3);
  const Expression e = linear_of(env, {{1, 1.0}});
  // The variable is removed after the expression was built, so the writer meets an id that is
  // gone.
  env.write()->remove_variable(1);
  try {
    (void)SerExpression::encode(e);
    ADD_FAILURE() << "expected VariableNotExisting";
  } catch (const ModelError& error) {
    // The failure must be a model error of kind `VariableNotExisting`, not a decoding error.
    EXPECT_EQ(error.kind(), ErrorKind::VariableNotExisting);
  }
}

}  // namespace
}  // namespace qvm
