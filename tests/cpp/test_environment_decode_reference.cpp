// The environment decoder against a straightforward reader written from the
// stored layout alone, on many generated messages: canonical ones and ones
// whose fields come in any order (names before their ids, id lists split or
// unpacked), names that repeat, are long, are not ASCII or not UTF-8, lists
// that do not fit together, and every message cut short. Both must agree on
// the failure text or on every record, its place, the name lookups and
// next_idx.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec_test_util.hpp"
#include "core/environment.hpp"
#include "error/internal_fault.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/reader.hpp"

namespace qvm {
namespace {

using testing::Msg;

// One variable as the reference decoder expects it. partner is the id of its linked inverse, if
// there is one.
struct Record {
  VarId id;
  std::string name;
  Vtype vtype;
  Bounds bounds;
  std::optional<VarId> partner;
};

// The failure text, or the records in id order and next_idx.
struct Expected {
  std::optional<std::string> failure;
  std::vector<Record> records;
  VarId next_idx = 0;
};

// The raw field contents gathered by read_lists, indexed by type code 0 to 4 (binary, inverted
// binary, spin, integer, real). Only slots 3 and 4 of the bound arrays are filled.
// binary_is_inverted and next_idx are filled only in layout 1.
struct Lists {
  std::vector<std::uint32_t> ids[5];  // by Vtype code
  std::vector<std::string> names[5];
  std::vector<bool> has_lower[5], has_upper[5];
  std::vector<double> lower[5], upper[5];
  std::vector<bool> binary_is_inverted;
  std::optional<std::uint32_t> next_idx;
};

// The field names used in failure texts. The bound rows for codes 0 to 2 are empty because only
// integers and reals carry bounds.
constexpr const char* kIdField[5] = {"binary", "inverted_binary", "spin", "integer", "real"};
constexpr const char* kNameField[5] = {"binary_names", "inverted_binary_names", "spin_names", "integer_names",
                                       "real_names"};
constexpr const char* kBoundField[5][4] = {
    {},
    {},
    {},
    {"integer_bounds_has_lower", "integer_bounds_has_upper", "integer_bounds_lower", "integer_bounds_upper"},
    {"real_bounds_has_lower", "real_bounds_has_upper", "real_bounds_lower", "real_bounds_upper"}};

std::string inverted_name(const std::string& name) {
  std::string out(1, '~');
  out.append(name);
  return out;
}

// Refused marks failures raised by the reference's own checks, kept apart from ModelError thrown
// by the readers or by Bounds::resolve. Both end up as plain text in Expected.
struct Refused {
  std::string text;
};

// The text is built with wire::decoding_error, the same way the decoder's failures carry it, so
// agreement can be checked by string equality.
[[noreturn]] void refuse(const std::string& field, const std::string& text) {
  throw Refused{wire::decoding_error("SerEnvironment", field, text).message()};
}

// One read per field, names one at a time.
Lists read_lists(const Bytes& bytes, int layout) {
  Lists l;
  // These constants are the Vtype codes. kN is the integer group (3), because kI already names the
  // inverted binaries.
  constexpr int kB = 0, kI = 1, kS = 2, kN = 3, kR = 4;
  wire::decode_message(bytes, "SerEnvironment", [&](wire::Reader& r) {
    while (r.next()) {
      const std::uint32_t f = r.field();
      // Each occurrence of a name field appends one string. Names may arrive before or after their
      // ids; only their order among themselves matters.
      const auto name_into = [&](int g) { l.names[g].push_back(r.read_string(kNameField[g])); };
      switch (f) {
        // varcount is read only so that its wire type is checked. Its value never affects the
        // records.
        case 2: (void)r.read_uint32("varcount"); break;
        case 3: r.read_repeated("binary", l.ids[kB]); break;
        case 4: r.read_repeated("spin", l.ids[kS]); break;
        case 5: r.read_repeated("integer", l.ids[kN]); break;
        case 6: r.read_repeated("real", l.ids[kR]); break;
        case 7: name_into(kB); break;
        case 8: name_into(kS); break;
        case 9: name_into(kN); break;
        case 10: name_into(kR); break;
        case 11: r.read_repeated(kBoundField[kN][0], l.has_lower[kN]); break;
        case 12: r.read_repeated(kBoundField[kN][1], l.has_upper[kN]); break;
        case 13: r.read_repeated(kBoundField[kN][2], l.lower[kN]); break;
        case 14: r.read_repeated(kBoundField[kN][3], l.upper[kN]); break;
        case 15: r.read_repeated(kBoundField[kR][0], l.has_lower[kR]); break;
        case 16: r.read_repeated(kBoundField[kR][1], l.has_upper[kR]); break;
        case 17: r.read_repeated(kBoundField[kR][2], l.lower[kR]); break;
        case 18: r.read_repeated(kBoundField[kR][3], l.upper[kR]); break;
        case 19:
          // Fields that belong to the other layout are skipped, as the decoder treats them (see
          // the layout test in the codec file).
          if (layout == 0) (void)r.read_uint64("variables_len"); else r.skip();
          break;
        case 20: {
          std::vector<std::uint32_t> ghosts;
          // Ghosts are read so that a malformed list still fails, then thrown away. They never
          // produce records.
          if (layout == 0) r.read_repeated("ghosts", ghosts); else r.skip();
          break;
        }
        case 21: r.read_repeated("inverted_binary", l.ids[kI]); break;
        case 22:
          if (layout == 0) name_into(kI); else r.skip();
          break;
        case 23:
          if (layout == 1) r.read_repeated("binary_is_inverted", l.binary_is_inverted); else r.skip();
          break;
        case 24:
          if (layout == 1) l.next_idx = r.read_uint32("next_idx"); else r.skip();
          break;
        default: r.skip();
      }
    }
  });
  return l;
}

void check_names(const Lists& l, int g) {
  // Only a shortage of names fails. Extra names are ignored, as the decoder does with trailing
  // entries.
  if (l.names[g].size() < l.ids[g].size()) refuse(kNameField[g], "fewer names than ids");
}

// Binaries, inverted binaries and spins get their type's default bounds. Integers and reals first
// check the flag counts, then take values in order only for set flags, so the value index runs
// apart from k. Lower flags [0, 1, 1] give records 1 and 2 the lower values at index 0 and 1.
void append_group(const Lists& l, int g, std::vector<Record>& out) {
  const auto vtype = static_cast<Vtype>(g);
  check_names(l, g);
  if (g < 3) {
    for (std::size_t k = 0; k < l.ids[g].size(); ++k)
      out.push_back({l.ids[g][k], l.names[g][k], vtype, Bounds::defaults(vtype), std::nullopt});
    return;
  }
  if (l.has_lower[g].size() < l.ids[g].size()) refuse(kBoundField[g][0], "fewer bound flags than ids");
  if (l.has_upper[g].size() < l.ids[g].size()) refuse(kBoundField[g][1], "fewer bound flags than ids");
  std::size_t next_lower = 0, next_upper = 0;
  for (std::size_t k = 0; k < l.ids[g].size(); ++k) {
    Bound lower = Bound::unbounded(), upper = Bound::unbounded();
    if (l.has_lower[g][k]) {
      if (next_lower >= l.lower[g].size()) refuse(kBoundField[g][2], "fewer bound values than bound flags");
      lower = Bound::of(l.lower[g][next_lower++]);
    }
    if (l.has_upper[g][k]) {
      if (next_upper >= l.upper[g].size()) refuse(kBoundField[g][3], "fewer bound values than bound flags");
      upper = Bound::of(l.upper[g][next_upper++]);
    }
    Bounds bounds;
    try {
      // resolve enforces the type's rules, such as whole values for integers. Its message is
      // reported under the group's id field, for example "integer: invalid bounds: ...".
      bounds = Bounds::resolve(LazyBounds::of(lower, upper), vtype);
    } catch (const ModelError& e) {
      refuse(kIdField[g], e.message());
    }
    out.push_back({l.ids[g][k], l.names[g][k], vtype, bounds, std::nullopt});
  }
}

// Records are appended binaries first, then inverted binaries, spins, integers and reals. After
// the stable sort this order decides which copy of a repeated id comes second and is reported.
std::vector<Record> records_v0(const Lists& l) {
  std::vector<Record> out;
  append_group(l, 0, out);
  if (!l.ids[1].empty()) {
    check_names(l, 1);
    // emplace keeps the first binary of each name. A repeated binary name is refused later anyway,
    // but the linking must not depend on which copy it meets.
    std::map<std::string, std::size_t> binary;  // the first binary of each name
    for (std::size_t k = 0; k < l.ids[0].size(); ++k) binary.emplace(l.names[0][k], k);
    std::vector<bool> linked(l.ids[0].size(), false);
    for (std::size_t k = 0; k < l.ids[1].size(); ++k) {
      const std::string& name = l.names[1][k];
      out.push_back({l.ids[1][k], name, Vtype::InvertedBinary, Bounds::defaults(Vtype::InvertedBinary),
                     std::nullopt});
      // A link needs a name that starts with '~' and whose rest names a binary. Each binary links
      // at most once, with the first partner in the list winning. out[it->second] is that binary's
      // record, because the binaries were appended first at the same indices.
      const auto it = name.starts_with('~') ? binary.find(name.substr(1)) : binary.end();
      if (it != binary.end() && !linked[it->second]) {
        linked[it->second] = true;
        out[it->second].partner = l.ids[1][k];
        out.back().partner = l.ids[0][it->second];
      }
    }
  }
  for (int g = 2; g < 5; ++g) append_group(l, g, out);
  return out;
}

// In layout 1 each flagged binary takes the next partner id and a derived "~" name. Unused partner
// ids are ignored, and an empty flag list means no partners at all. The partner is appended before
// its binary, so when the two share an id the binary is the copy reported.
std::vector<Record> records_v1(const Lists& l) {
  std::vector<Record> out;
  check_names(l, 0);
  const bool linked = !l.binary_is_inverted.empty();
  if (linked && l.binary_is_inverted.size() < l.ids[0].size())
    refuse("binary_is_inverted", "fewer flags than binary ids");
  std::size_t next_partner = 0;
  for (std::size_t k = 0; k < l.ids[0].size(); ++k) {
    const VarId id = l.ids[0][k];
    if (linked && l.binary_is_inverted[k]) {
      if (next_partner >= l.ids[1].size()) refuse("inverted_binary", "fewer ids than inverted binaries");
      const VarId partner = l.ids[1][next_partner++];
      out.push_back({partner, inverted_name(l.names[0][k]), Vtype::InvertedBinary, Bounds::defaults(Vtype::InvertedBinary),
                     id});
      out.push_back({id, l.names[0][k], Vtype::Binary, Bounds::defaults(Vtype::Binary), partner});
    } else {
      out.push_back({id, l.names[0][k], Vtype::Binary, Bounds::defaults(Vtype::Binary), std::nullopt});
    }
  }
  for (int g = 2; g < 5; ++g) append_group(l, g, out);
  return out;
}

Expected reference_decode(const Bytes& bytes, int layout) {
  Expected e;
  try {
    const Lists l = read_lists(bytes, layout);
    std::vector<Record> records = layout == 0 ? records_v0(l) : records_v1(l);
    // stable_sort keeps the group order among equal ids, which decides the type named when an id
    // repeats.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
    // distinct becomes the index of the first record whose id equals its predecessor's. Names are
    // checked only below that index, so a repeated name at a lower id is reported before a
    // repeated id above it, matching the two codec cases.
    std::size_t distinct = records.size();
    for (std::size_t k = 1; k < records.size(); ++k) {
      if (records[k - 1].id == records[k].id) {
        distinct = k;
        break;
      }
    }
    std::set<std::string> seen;
    for (std::size_t k = 0; k < distinct; ++k) {
      if (!seen.insert(records[k].name).second)
        refuse(kIdField[vtype_code(records[k].vtype)], "repeated variable name: " + records[k].name);
    }
    if (distinct < records.size())
      refuse(kIdField[vtype_code(records[distinct].vtype)],
             "repeated variable id " + std::to_string(records[distinct].id));
    // The highest id plus one is clamped at UINT32_MAX instead of wrapping to 0.
    e.next_idx = records.empty() ? 0 : (records.back().id == UINT32_MAX ? UINT32_MAX : records.back().id + 1);
    // Layout 1's stored next_idx can only raise the value, never lower it below the highest id
    // plus one.
    if (layout == 1 && l.next_idx) e.next_idx = std::max(e.next_idx, *l.next_idx);
    e.records = std::move(records);
  } catch (const ModelError& error) {
    e.failure = error.message();
  } catch (const Refused& refused) {
    e.failure = refused.text;
  }
  return e;
}

// Bit patterns are compared, so -0.0 differs from 0.0 and a NaN matches itself. Plain == on
// doubles would get both of these wrong.
bool same_bits(const Bound& a, const Bound& b) {
  return a.kind == b.kind && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

// Either both readers decode and agree on every record in order, or both fail with the same text.
// An InternalFault always counts as a test failure.
void expect_agreement(const Bytes& bytes, int layout) {
  const Expected want = reference_decode(bytes, layout);
  try {
    const Environment env = layout == 0 ? SerEnvironment::decode_v0(bytes) : SerEnvironment::decode_v1(bytes);
    ASSERT_FALSE(want.failure.has_value()) << "decoded where the reference failed: " << *want.failure;
    ASSERT_EQ(env.num_variables(), want.records.size());
    std::size_t k = 0;
    for (const auto& [id, data] : env.variables()) {
      // k walks the expected records in step with env.variables(), so the environment must list
      // variables in ascending id order.
      const Record& r = want.records[k++];
      EXPECT_EQ(id, r.id);
      EXPECT_EQ(data.name, r.name);
      EXPECT_EQ(data.vtype, r.vtype);
      EXPECT_TRUE(same_bits(data.bounds.lower, r.bounds.lower) && same_bits(data.bounds.upper, r.bounds.upper))
          << r.name;
      EXPECT_EQ(data.inverse, r.partner) << r.name;
      EXPECT_EQ(env.find_by_name(r.name), std::optional<VarId>(r.id)) << r.name;
      EXPECT_TRUE(env.contains(r.id));
    }
    EXPECT_EQ(env.names().size(), want.records.size());
    EXPECT_EQ(env.next_idx(), want.next_idx);
  } catch (const ModelError& error) {
    ASSERT_TRUE(want.failure.has_value()) << "failed where the reference decoded: " << error.message();
    EXPECT_EQ(error.message(), *want.failure);
  } catch (const InternalFault& fault) {
    ADD_FAILURE() << "internal fault: " << fault.what();
  }
}

// ---- generated messages ----

class MessageMaker {
 public:
  explicit MessageMaker(std::uint32_t seed) : rng_(seed) {}

  Bytes make(int layout) {
    std::vector<Bytes> fields;
    // One message in four gets 0 to 3 variables; the rest get up to 300.
    const std::size_t n = pick(0, 3) == 0 ? pick(0, 3) : pick(0, 300);
    const bool canonical = chance(50);
    repeats_ = chance(10);
    far_ids_ = chance(20);
    fractions_ = chance(10);
    not_utf8_ = chance(5);
    const bool positional = chance(40);
    std::vector<std::uint32_t> ids[5];
    std::vector<std::string> names[5];
    std::vector<int> groups_of;
    // Mostly binaries; some messages without any (spins come first then),
    // some of spins alone.
    const int mix = static_cast<int>(pick(0, 9));
    for (std::size_t k = 0; k < n; ++k) {
      // mix 0 (one in ten) makes spins only, and mix 1 or 2 makes no binaries. Otherwise seven in
      // ten variables are binaries.
      const int g = mix == 0 ? 2 : mix <= 2 ? static_cast<int>(pick(1, 4)) : chance(70) ? 0 : static_cast<int>(pick(1, 4));
      // Positional ids 0 to n-1 are distinct. Random ids may repeat or leave gaps.
      const std::uint32_t id = positional ? static_cast<std::uint32_t>(k) : random_id(n);
      ids[g].push_back(id);
      names[g].push_back(random_name(g, names[0]));
    }
    // The id lists, whole, split in two or unpacked.
    constexpr std::uint32_t kIdFieldNumber[5] = {3, 21, 4, 5, 6};
    constexpr std::uint32_t kNameFieldNumber[5] = {7, 22, 8, 9, 10};
    for (int g = 0; g < 5; ++g) {
      if (ids[g].empty() && chance(80)) continue;
      // Three in ten id lists are split at a random point into two fields. The first part is
      // written unpacked, one varint field per id, one time in ten.
      const std::size_t split = chance(70) ? ids[g].size() : pick(0, ids[g].size());
      fields.push_back(packed(kIdFieldNumber[g], ids[g], 0, split, chance(10)));
      if (split < ids[g].size()) fields.push_back(packed(kIdFieldNumber[g], ids[g], split, ids[g].size(), false));
    }
    for (int g = 0; g < 5; ++g) {
      std::size_t count = names[g].size();
      // One name is dropped now and then to reach "fewer names than ids", and an "extra" name to
      // reach the ignored-trailing case.
      if (count > 0 && chance(5)) --count;  // one name missing
      for (std::size_t k = 0; k < count; ++k) fields.push_back(Msg{}.str(kNameFieldNumber[g], names[g][k]).b);
      if (chance(5)) fields.push_back(Msg{}.str(kNameFieldNumber[g], "extra").b);
    }
    for (int g = 3; g < 5; ++g) add_bounds(g, ids[g].size(), fields);
    if (layout == 1) {
      std::vector<std::uint32_t> flags;
      // As many partners as inverted ids, now and then one more.
      std::size_t partners = ids[1].size() + (chance(5) ? 1 : 0);
      for (std::size_t k = 0; k < ids[0].size(); ++k) {
        const bool partner = partners > 0 && chance(50);
        partners -= partner ? 1 : 0;
        flags.push_back(partner ? 1 : 0);
      }
      // Flags are written six times in ten. Sometimes one flag is short, which reaches "fewer
      // flags than binary ids".
      if (!flags.empty() && chance(60)) {
        if (chance(5)) flags.pop_back();
        fields.push_back(packed(23, flags, 0, flags.size(), false));
      }
      // Field 24 is drawn from 0 to 2n + 2, so it sometimes falls below the highest id plus one
      // and is overruled.
      if (chance(50)) fields.push_back(Msg{}.varint(24, pick(0, 2 * n + 2)).b);
    } else {
      // variables_len is written as n + 1 whatever the ids are; both readers ignore its value.
      fields.push_back(Msg{}.varint(19, n + 1).b);
    }
    if (chance(10)) fields.push_back(Msg{}.varint(99, 7).b);  // unknown
    // Shuffling also reorders chunks of the same name field. Both readers take names in byte
    // order, so they still agree.
    if (!canonical) std::shuffle(fields.begin(), fields.end(), rng_);
    Bytes out;
    for (const Bytes& f : fields) out.insert(out.end(), f.begin(), f.end());
    return out;
  }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
  }
  bool chance(int percent) { return pick(0, 99) < static_cast<std::size_t>(percent); }

 private:
  std::uint32_t random_id(std::size_t n) {
    // Far ids near 4000000000 are kept apart by the counter. With repeats_, ids come from a range
    // of only 3n + 3, so collisions are likely.
    if (far_ids_ && chance(10)) return 4000000000u + static_cast<std::uint32_t>(counter_++ % 1000);
    return static_cast<std::uint32_t>(repeats_ ? pick(0, 3 * n + 3) : pick(0, 1000 * n + 3));
  }

  std::string random_name(int g, const std::vector<std::string>& binaries) {
    // Most inverted names are "~" plus a binary name drawn earlier, so that linking actually
    // happens.
    if (g == 1 && !binaries.empty() && chance(80)) return inverted_name(binaries[pick(0, binaries.size() - 1)]);
    // Some messages repeat a name or hold one that is not UTF-8.
    if (repeats_ && chance(2)) return "a";
    if (not_utf8_ && chance(1)) return "\xff";
    switch (pick(0, 19)) {
      // A name of 120 to 300 bytes can need a two-byte length prefix.
      case 1: return std::string(pick(120, 300), 'n').append(std::to_string(counter_++));  // a longer length prefix
      case 2: return testing::named("é", counter_++);
      case 3: return testing::named("名字", counter_++);
      case 5: return chance(10) ? "" : testing::named("y", counter_++);
      default: return testing::named("x", counter_++);
    }
  }

  // Values from `from` up to `to` are written either as one varint field each or as a single
  // length-delimited body of varints.
  Bytes packed(std::uint32_t field, const std::vector<std::uint32_t>& values, std::size_t from, std::size_t to,
               bool unpacked) {
    Msg m;
    if (unpacked) {
      for (std::size_t k = from; k < to; ++k) m.varint(field, values[k]);
      return m.b;
    }
    Bytes body;
    for (std::size_t k = from; k < to; ++k) testing::put_varint(body, values[k]);
    return m.bytes(field, body).b;
  }

  // For each side, one flag is written per id and one value only for each set flag. Flag fields
  // are base and base + 1, and value fields base + 2 and base + 3 (11 to 14 for integers, 15 to 18
  // for reals), matching read_lists. Now and then the last flag or last value is dropped to reach
  // the shortage checks.
  void add_bounds(int g, std::size_t count, std::vector<Bytes>& fields) {
    const std::uint32_t base = g == 3 ? 11 : 15;
    for (int side = 0; side < 2; ++side) {
      std::vector<std::uint32_t> flags;
      Bytes values;
      for (std::size_t k = 0; k < count; ++k) {
        const bool has = chance(60);
        flags.push_back(has ? 1 : 0);
        if (!has) continue;
        // Whole values mostly, the defaults' among them; a fraction makes an
        // integer's bounds invalid; now and then a value equal to a default
        // but for its sign bit, or one that is not finite.
        const double v = fractions_ && chance(5) ? 0.5
                         : chance(5)             ? special_value()
                                                 : static_cast<double>(pick(0, 20)) - 10.0;
        std::uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        values.insert(values.end(), raw, raw + 8);
      }
      if (!flags.empty() && chance(3)) flags.pop_back();
      if (values.size() >= 8 && chance(3)) values.resize(values.size() - 8);
      if (!flags.empty()) fields.push_back(packed(base + side, flags, 0, flags.size(), false));
      if (!values.empty()) fields.push_back(Msg{}.bytes(base + 2 + static_cast<std::uint32_t>(side), values).b);
    }
  }

  double special_value() {
    constexpr double kSpecial[] = {-0.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), 1e300};
    return kSpecial[pick(0, std::size(kSpecial) - 1)];
  }

  std::mt19937 rng_;
  // counter_ keeps generated names and far ids unique across all messages from one maker. The
  // flags below are redrawn for every message.
  std::size_t counter_ = 0;
  bool repeats_ = false;
  bool far_ids_ = false;
  bool fractions_ = false;
  bool not_utf8_ = false;
};

TEST(EnvironmentDecodeReference, GeneratedMessagesAgreeWithAStraightforwardReader) {
  for (int layout = 0; layout < 2; ++layout) {
    // A fixed seed for each layout makes every run generate the same 1500 messages.
    MessageMaker maker(static_cast<std::uint32_t>(1234 + layout));
    for (int i = 0; i < 1500; ++i) {
      const Bytes bytes = maker.make(layout);
      SCOPED_TRACE("layout " + std::to_string(layout) + " message " + std::to_string(i));
      expect_agreement(bytes, layout);
      // Cut short at a random place: a truncated field, or fewer fields.
      if (!bytes.empty()) {
        // The cut length is strictly below the full size and may be zero.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(maker.pick(0, bytes.size() - 1)));
        expect_agreement(cut, layout);
      }
      // Stopping at the first failing message keeps the output short.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qvm
