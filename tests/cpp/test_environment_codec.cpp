// Environment codec: exact layout-0 bytes, both readers, and stored lists
// that do not fit together.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codec_test_util.hpp"
#include "core/environment.hpp"
#include "serializer/environment_codec.hpp"

namespace qvm {
namespace {

using testing::expect_decoding;
using testing::hex;
using testing::kProto;
using testing::Msg;
using testing::to_hex;

Environment decode0(const Bytes& b) { return SerEnvironment::decode_v0(b); }
Environment decode1(const Bytes& b) { return SerEnvironment::decode_v1(b); }

VarId add(Environment& env, const std::string& name, Vtype vtype, LazyBounds bounds = LazyBounds::absent()) {
  return env.insert_variable(name, vtype, bounds);
}

// Ids, names, types, bounds and partners in the environment's order.
void expect_same_variables(const Environment& a, const Environment& b) {
  ASSERT_EQ(a.num_variables(), b.num_variables());
  for (const auto& [id, data] : a.variables()) {
    const std::optional<VarData> other = b.find(id);
    ASSERT_TRUE(other.has_value()) << id;
    EXPECT_EQ(other->name, data.name);
    EXPECT_EQ(other->vtype, data.vtype);
    EXPECT_TRUE(other->bounds == data.bounds) << data.name;
    EXPECT_EQ(other->inverse, data.inverse) << data.name;
  }
}

// Only the variables_len field appears in the encoding of an empty environment. The decoded copy
// still takes an environment id of its own, so the two ids differ.
TEST(EnvironmentCodec, EmptyEnvironmentIsVariablesLenOnly) {
  Environment env;
  const Bytes bytes = SerEnvironment::encode(env);
  EXPECT_EQ(to_hex(bytes), "98 01 01");
  const Environment back = decode0(bytes);
  EXPECT_EQ(back.num_variables(), 0u);
  EXPECT_EQ(back.next_idx(), 0u);
  EXPECT_NE(back.id(), env.id());
}

TEST(EnvironmentCodec, BinaryAndRealWithBoundsExactBytes) {
  Environment env;
  add(env, "x", Vtype::Binary);
  add(env, "y", Vtype::Real, LazyBounds::of(Bound::of(-2.5), Bound::unbounded()));
  // The real's upper bound is unbounded, so its has_upper flag list holds a single false and no
  // upper value list is written. Only the lower value -2.5 is stored, as eight bytes.
  const Bytes bytes = SerEnvironment::encode(env);
  EXPECT_EQ(to_hex(bytes),
            "10 02 "                             // varcount 2
            "1a 01 00 "                          // binary [0]
            "32 01 01 "                          // real [1]
            "3a 01 78 "                          // binary_names "x"
            "52 01 79 "                          // real_names "y"
            "7a 01 01 "                          // real_bounds_has_lower [true]
            "82 01 01 00 "                       // real_bounds_has_upper [false]
            "8a 01 08 00 00 00 00 00 00 04 c0 "  // real_bounds_lower [-2.5]
            "98 01 02");                         // variables_len 2
  const Environment back = decode0(bytes);
  expect_same_variables(env, back);
  // The decoded next_idx is the highest id plus one: ids 0 and 1 give 2.
  EXPECT_EQ(back.next_idx(), 2u);
}

TEST(EnvironmentCodec, InvertedBinaryIsListedAndLinkedBothWays) {
  Environment env;
  const VarId x = add(env, "x", Vtype::Binary);
  add(env, "y", Vtype::Real);
  // invert_binary creates the partner "~x" at the next id, here 2, after x at 0 and y at 1.
  const VarId nx = env.invert_binary(x);
  const Bytes bytes = SerEnvironment::encode(env);
  const std::string text = to_hex(bytes);
  // These are substring searches, so the test fixes the bytes of each field but not where the
  // field sits among the others.
  EXPECT_NE(text.find("aa 01 01 02"), std::string::npos) << text;     // inverted_binary [2]
  EXPECT_NE(text.find("b2 01 02 7e 78"), std::string::npos) << text;  // inverted_binary_names "~x"
  Environment back = decode0(bytes);
  expect_same_variables(env, back);
  // Calling invert_binary on the decoded x returns nx, the partner it already has, rather than a
  // fresh id 3. This shows that decoding restored the link in both directions.
  EXPECT_EQ(back.invert_binary(x), nx);
}

// Ghosts are the missing ids from 1 up to the highest kept id. Kept {0, 2, 5} lists 1, 3, 4. Kept
// {4, 7} lists 1, 2, 3, 5, 6: id 0 is missing but is never a ghost. In both cases variables_len is
// the highest kept id plus one (6 and 8).
TEST(EnvironmentCodec, GhostsListTheMissingIdsAboveZero) {
  struct Case {
    std::vector<VarId> kept;
    VarId created;
    std::string ghosts_and_len;
  };
  const std::vector<Case> cases = {
      {{0, 2, 5}, 6, "98 01 06 a2 01 03 01 03 04"},
      {{4, 7}, 8, "98 01 08 a2 01 05 01 02 03 05 06"},
  };
  for (const Case& c : cases) {
    Environment env;
    for (VarId id = 0; id < c.created; ++id) add(env, testing::named("v", id), Vtype::Binary);
    for (VarId id = 0; id < c.created; ++id) {
      // Removing every id that is not kept leaves the gaps that the ghost list must describe.
      if (std::find(c.kept.begin(), c.kept.end(), id) == c.kept.end()) env.remove_variable(id);
    }
    const std::string text = to_hex(SerEnvironment::encode(env));
    EXPECT_TRUE(text.ends_with(c.ghosts_and_len)) << text;
    const Environment back = decode0(SerEnvironment::encode(env));
    expect_same_variables(env, back);
    EXPECT_EQ(back.next_idx(), c.kept.back() + 1);
  }
}

// Binary variables at `ids` (ascending), named after their ids.
Environment binaries_at(const std::vector<VarId>& ids) {
  // The message is built straight from a binary id list (field 3) and one name per id (field 7),
  // with no variables_len or ghosts. Any id set can then be set up without creating and removing
  // variables.
  Bytes id_list;
  for (VarId id : ids) testing::put_varint(id_list, id);
  Msg m;
  m.bytes(3, id_list);
  for (VarId id : ids) m.str(7, testing::named("v", id));
  return decode0(m.b);
}

// The expected bytes are rebuilt by hand and compared whole. For {0, 126, 129} the ghosts are 1 to
// 125, then 127 and 128. The other cases put gaps across the varint width steps at 128, 16384 and
// 2^21.
TEST(EnvironmentCodec, GhostsAcrossVarintWidthsAreEveryIdOfEachGap) {
  const std::vector<std::vector<VarId>> cases = {
      {0, 126, 129},                // 1 .. 125, then 127 and 128 across the second byte
      {3, 200, 201, 16000, 16500},  // gaps across 128 and 16384
      {(1u << 21) - 2, (1u << 21) + 2},
  };
  for (const std::vector<VarId>& ids : cases) {
    SCOPED_TRACE(testing::named("highest id ", ids.back()));
    Bytes id_list, ghosts;
    for (VarId id : ids) testing::put_varint(id_list, id);
    // prev starts at 0, so id 0 is never a ghost, and a first kept id above zero lists every id
    // from 1 up to it. With {3, ...} that gives 1 and 2.
    VarId prev = 0;
    for (VarId id : ids) {
      for (VarId ghost = prev + 1; ghost < id; ++ghost) testing::put_varint(ghosts, ghost);
      prev = id;
    }
    Msg expected;
    // The fields must come in the encoder's own order, since the whole byte strings are compared:
    // varcount, ids, names, variables_len (highest id plus one), then ghosts.
    expected.varint(2, ids.size()).bytes(3, id_list);
    for (VarId id : ids) expected.str(7, testing::named("v", id));
    expected.varint(19, ids.back() + 1).bytes(20, ghosts);
    EXPECT_EQ(SerEnvironment::encode(binaries_at(ids)), expected.b);
  }
}

TEST(EnvironmentCodec, GhostsOfAFarIdAreSizedWithoutBeingListed) {
  const Environment env = binaries_at({0, 4294967294u});
  const SerEnvironment s = SerEnvironment::from_environment(env);
  // The single gap between 0 and 2^32 - 2 is held as one entry, while the ids it covers still
  // count toward the encoded size.
  ASSERT_EQ(s.ghosts.size(), 1u);
  // Ids 1 .. 2^32 - 3 by varint width.
  const std::uint64_t ghost_bytes = 127 * 1 + (16384 - 128) * 2 + ((1ULL << 21) - 16384) * 3 +
                                    ((1ULL << 28) - (1ULL << 21)) * 4 + (4294967294ULL - (1ULL << 28)) * 5;
  // The id list is key, length, one byte for 0 and five for 2^32 - 2, giving 8. Each name is key,
  // length and text: "v0" gives 4 and "v4294967294" gives 13. Field 19 needs a two-byte key plus
  // five bytes for 2^32 - 1, giving 7.
  const std::uint64_t rest = 2 +       // varcount 2
                             8 +       // binary [0, 2^32 - 2]
                             4 + 13 +  // binary_names "v0", "v4294967294"
                             7 +       // variables_len 2^32 - 1
                             2 + 5;    // the key and length of ghosts
  // measure_message reports the size that s.write would produce. The test only compares that size
  // against the sum computed above.
  const wire::MessageLayout layout = wire::measure_message([&](wire::Writer& w) { s.write(w); });
  EXPECT_EQ(layout.size, rest + ghost_bytes);
}

// Ids are assigned across types in insertion order: s=0, i=1, j=2, b=3, r=4, ~b=5. The layout
// groups records by type, so the decoder must merge the groups back into ascending id order.
TEST(EnvironmentCodec, AllTypesRoundTripInAscendingIdOrder) {
  Environment env;
  add(env, "s", Vtype::Spin);
  add(env, "i", Vtype::Integer, LazyBounds::of(Bound::of(0.0), Bound::of(10.0)));
  add(env, "j", Vtype::Integer, LazyBounds::of(Bound::unbounded(), Bound::of(-3.0)));
  const VarId b = add(env, "b", Vtype::Binary);
  add(env, "r", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::unbounded()));
  env.invert_binary(b);
  const Environment back = decode0(SerEnvironment::encode(env));
  expect_same_variables(env, back);
  VarId previous = 0;
  bool first = true;
  for (const auto& [id, data] : back.variables()) {
    // The first entry has nothing before it to compare with; previous starts at 0 and would fail
    // EXPECT_LT against id 0.
    if (!first) {
      EXPECT_LT(previous, id);
    }
    previous = id;
    first = false;
  }
  // Id 1 is "i", whose stored bounds are [0, 10].
  EXPECT_EQ(back.var_data(1).bounds.upper.value, 10.0);
}

// In layout 1 the partner is described by flags, not by names. Field 23 gives one flag per binary,
// and the flag 1 on binary 0 takes the next id from field 21, here 5. The partner's name "~a" is
// derived from "a". Field 24 sets next_idx to 9, above the 6 that the highest id would give.
TEST(EnvironmentCodec, Layout1LinksPartnersFromFlags) {
  const Bytes bytes =
      Msg{}.packed(3, {0, 1}).str(7, "a").str(7, "b").packed(21, {5}).packed(23, {1, 0}).varint(24, 9).b;
  Environment env = SerEnvironment::decode_versioned(bytes, PayloadVersion::V1);
  ASSERT_EQ(env.num_variables(), 3u);
  EXPECT_EQ(env.var_data(5).name, "~a");
  EXPECT_EQ(env.var_data(5).vtype, Vtype::InvertedBinary);
  EXPECT_EQ(env.var_data(5).inverse, std::optional<VarId>(0));
  EXPECT_EQ(env.var_data(0).inverse, std::optional<VarId>(5));
  EXPECT_FALSE(env.var_data(1).inverse.has_value());
  EXPECT_EQ(env.next_idx(), 9u);

  // Without next_idx: the highest id plus one; without flags, field 21 is not read.
  const Environment plain = decode1(Msg{}.packed(3, {0, 1}).str(7, "a").str(7, "b").packed(21, {5}).b);
  EXPECT_EQ(plain.num_variables(), 2u);
  EXPECT_EQ(plain.next_idx(), 2u);
  // Layout-0 fields are unknown to layout 1 and the other way round.
  EXPECT_EQ(decode1(Msg{}.packed(20, {1}).varint(19, 7).b).next_idx(), 0u);
  EXPECT_EQ(decode0(Msg{}.packed(3, {0}).str(7, "a").varint(24, 9).b).next_idx(), 1u);
}

TEST(EnvironmentCodec, SparseIdsNeedNoDenseStorage) {
  // Ids 0 and 2^32 - 1, the top of the 32-bit range, decode to just two variables.
  const Bytes bytes = Msg{}.packed(3, {0, 4294967295u}).str(7, "a").str(7, "b").b;
  const Environment env = decode0(bytes);
  EXPECT_EQ(env.num_variables(), 2u);
  EXPECT_EQ(env.var_data(4294967295u).name, "b");
}

TEST(EnvironmentCodec, MalformedInputIsADecodingFailure) {
  // Each expected text is the message name, then the field where reading or checking stopped, then
  // the failure.
  const std::string p = kProto + "SerEnvironment.";
  struct Case {
    const char* what;
    Bytes bytes;
    int layout;
    std::string detail;
  };
  // The cases below show the checks in order: ids against names, flags against ids, values against
  // set flags, and whole integer bounds. After those come repeats across types, which are reported
  // under the id field of the type read later. Repeated id 3 in binary and spin is reported at
  // "spin".
  const std::vector<Case> cases = {
      {"wrong wire type", Msg{}.str(2, "x").b, 0,
       p + "varcount: invalid wire type: LengthDelimited (expected Varint)"},
      {"truncated list", hex("1a 05 00"), 0, p + "binary: buffer underflow"},
      {"name not UTF-8", Msg{}.packed(3, {0}).bytes(7, {0xff}).b, 0,
       p + "binary_names: invalid string value: data is not UTF-8 encoded"},
      {"fewer names than ids", Msg{}.packed(3, {0, 1}).str(7, "a").b, 0,
       p + "binary_names: fewer names than ids"},
      {"spin names", Msg{}.packed(4, {0}).b, 0, p + "spin_names: fewer names than ids"},
      {"fewer bound flags", Msg{}.packed(5, {0}).str(9, "i").packed(11, {1}).b, 0,
       p + "integer_bounds_has_upper: fewer bound flags than ids"},
      {"fewer bound values", Msg{}.packed(6, {0}).str(10, "r").packed(15, {1}).packed(16, {0}).b, 0,
       p + "real_bounds_lower: fewer bound values than bound flags"},
      {"integer bound not whole",
       Msg{}.packed(5, {0}).str(9, "i").packed(11, {1}).packed(12, {0}).packed_f64(13, {0.5}).b, 0,
       p + "integer: invalid bounds: Invalid lower bound for integer variable."},
      {"repeated id", Msg{}.packed(3, {3}).str(7, "a").packed(4, {3}).str(8, "b").b, 0,
       p + "spin: repeated variable id 3"},
      {"repeated name", Msg{}.packed(3, {1}).str(7, "a").packed(4, {2}).str(8, "a").b, 0,
       p + "spin: repeated variable name: a"},
      // Of a repeated name and a repeated id, the one at the lower id is named.
      {"repeated name below a repeated id",
       Msg{}.packed(3, {1, 5}).str(7, "a").str(7, "b").packed(4, {2, 5}).str(8, "a").str(8, "c").b, 0,
       p + "spin: repeated variable name: a"},
      {"repeated id below a repeated name",
       Msg{}.packed(3, {1, 5}).str(7, "a").str(7, "b").packed(4, {1, 7}).str(8, "c").str(8, "b").b, 0,
       p + "spin: repeated variable id 1"},
      {"two inverted binaries of one binary",
       Msg{}.packed(3, {0}).str(7, "a").packed(21, {1, 2}).str(22, "~a").str(22, "~a").b, 0,
       p + "inverted_binary: repeated variable name: ~a"},
      {"layout 1: fewer flags than binaries",
       Msg{}.packed(3, {0, 1}).str(7, "a").str(7, "b").packed(23, {0}).b, 1,
       p + "binary_is_inverted: fewer flags than binary ids"},
      {"layout 1: more partners than ids", Msg{}.packed(3, {0}).str(7, "a").packed(23, {1}).b, 1,
       p + "inverted_binary: fewer ids than inverted binaries"},
      {"layout 1: partner name taken",
       Msg{}.packed(3, {0}).str(7, "a").packed(4, {2}).str(8, "~a").packed(21, {1}).packed(23, {1}).b, 1,
       p + "spin: repeated variable name: ~a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case picks its reader by layout, and expect_decoding requires a decoding failure with
    // exactly this detail.
    expect_decoding([&] { (void)(c.layout == 0 ? decode0(c.bytes) : decode1(c.bytes)); }, c.detail);
  }
}

TEST(EnvironmentCodec, InvertedBinaryWithoutItsBinaryIsKeptUnlinked) {
  // "~b" names no variable, "~s" a spin, "b" lacks the "~": none is linked,
  // and the binary "a" keeps no partner.
  const Bytes base = Msg{}.packed(3, {0}).str(7, "a").packed(4, {5}).str(8, "s").b;
  // Each pass adds id 1 to the partner list under the given name. That name either lacks the "~",
  // names a spin, or names nothing.
  for (const std::string name : {"~b", "~s", "b"}) {
    SCOPED_TRACE(name);
    Msg m{base};
    m.packed(21, {1}).str(22, name);
    const Environment env = decode0(m.b);
    ASSERT_EQ(env.num_variables(), 3u);
    EXPECT_EQ(env.var_data(1).name, name);
    EXPECT_EQ(env.var_data(1).vtype, Vtype::InvertedBinary);
    EXPECT_FALSE(env.var_data(1).inverse.has_value());
    EXPECT_FALSE(env.var_data(0).inverse.has_value());
    const Bytes bytes = SerEnvironment::encode(env);
    // Re-encoding the decoded environment gives the same bytes, so an unlinked inverted binary
    // survives a second round trip unchanged.
    EXPECT_EQ(SerEnvironment::encode(decode0(bytes)), bytes);
  }
}

// Ids are x=0, y=1, ~x=2, ~y=3. Removing x leaves ~x without its binary, while y and ~y keep their
// link.
TEST(EnvironmentCodec, InvertedBinaryWhoseBinaryWasRemovedRoundTrips) {
  Environment source;
  const VarId x = add(source, "x", Vtype::Binary);
  const VarId y = add(source, "y", Vtype::Binary);
  const VarId nx = source.invert_binary(x);
  source.invert_binary(y);
  source.remove_variable(x);
  const Bytes bytes = SerEnvironment::encode(source);
  const Environment back = decode0(bytes);
  ASSERT_EQ(back.num_variables(), 3u);
  EXPECT_EQ(back.var_data(nx).name, "~x");
  EXPECT_EQ(back.var_data(nx).vtype, Vtype::InvertedBinary);
  EXPECT_FALSE(back.var_data(nx).inverse.has_value());  // nothing to link it with
  EXPECT_EQ(back.var_data(y).inverse, source.var_data(y).inverse);
  EXPECT_EQ(SerEnvironment::encode(back), bytes);
}

TEST(EnvironmentCodec, ExtraTrailingEntriesAreIgnored) {
  // There is one real id, but two names, two has_lower flags and one lower value. Entries past the
  // id count are ignored. Since the first has_lower flag is 0, the value 1.0 is never used.
  const Bytes bytes = Msg{}
                          .packed(6, {0})
                          .str(10, "r")
                          .str(10, "extra")
                          .packed(15, {0, 1})
                          .packed(16, {0})
                          .packed_f64(17, {1.0})
                          .b;
  const Environment env = decode0(bytes);
  ASSERT_EQ(env.num_variables(), 1u);
  EXPECT_TRUE(env.var_data(0).bounds.lower.is_unbounded());
}

}  // namespace
}  // namespace qvm

namespace qvm {
namespace {

// A message whose lists do not fit together is refused before an environment
// takes its id from the process-wide counter; one refused only for a name or
// id taken twice has taken its id, as any decoded environment does.
TEST(EnvironmentCodec, EnvironmentIdsTakenByRefusedMessages) {
  // ids_taken counts the environment ids a decode attempt consumes. The extra 1 in the check is
  // taken by the first next_environment_id call itself, as the malformed case with nothing taken
  // shows.
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint64_t ids_taken;
  };
  const Case cases[] = {
      {"malformed", hex("1a 05 00"), 0},
      {"fewer names than ids", Msg{}.packed(3, {0, 1}).str(7, "a").b, 0},
      {"repeated name", Msg{}.packed(3, {1}).str(7, "a").packed(4, {2}).str(8, "a").b, 1},
      {"decoded", Msg{}.packed(3, {1}).str(7, "a").b, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvId before = Environment::next_environment_id();
    // Refusals are caught here so that the counter is checked after failing and successful decodes
    // alike.
    try {
      (void)SerEnvironment::decode_v0(c.bytes);
    } catch (const ModelError&) {
    }
    EXPECT_EQ(Environment::next_environment_id(), before + 1 + c.ids_taken);
  }
}

// Records stored out of id order, partners before their binaries and ids
// far apart: the decoded environment lists them in ascending id order with
// every link in place, and looks each id up.
TEST(EnvironmentCodec, RecordsOutOfOrderAreRestoredInPlace) {
  // Binaries 9 and 2 are stored out of order. The partner list holds 4000000000 named "~b2" and 0
  // named "~b9", so links follow names, not list positions. The real at id 5 has a lower bound of
  // -0.0.
  const Bytes bytes = Msg{}
                          .packed(3, {9, 2})
                          .str(7, "b9")
                          .str(7, "b2")
                          .packed(21, {4000000000u, 0})
                          .str(22, "~b2")
                          .str(22, "~b9")
                          .packed(6, {5})
                          .str(10, "r")
                          .packed(15, {1})
                          .packed(16, {0})
                          .packed_f64(17, {-0.0})
                          .b;
  const Environment env = decode0(bytes);
  std::vector<VarId> order;
  for (const auto& [id, data] : env.variables()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<VarId>{0, 2, 5, 9, 4000000000u}));
  EXPECT_EQ(env.var_data(2).inverse, std::optional<VarId>(4000000000u));
  EXPECT_EQ(env.var_data(4000000000u).inverse, std::optional<VarId>(2));
  EXPECT_EQ(env.var_data(9).inverse, std::optional<VarId>(0));
  EXPECT_EQ(env.var_data(0).name, "~b9");
  // The sign bit must survive, so -0.0 is not turned into 0.0 on the way in.
  EXPECT_TRUE(std::signbit(env.var_data(5).bounds.lower.value));
  EXPECT_EQ(env.id_by_name("r"), 5u);
  // next_idx is the highest id, 4000000000, plus one.
  EXPECT_EQ(env.next_idx(), 4000000001u);
  EXPECT_FALSE(env.contains(1));
}

}  // namespace
}  // namespace qvm
