// Solution and timing codecs: exact layout-1 bytes, round trips, layout-0
// reading and malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "codec_test_util.hpp"
#include "core/solution.hpp"
#include "serializer/solution_codec.hpp"
#include "serializer/timing_codec.hpp"

namespace qvm {
namespace {

using testing::expect_decoding;
using testing::hex;
using testing::kProto;
using testing::Msg;
using testing::to_hex;

// Counts of one per row fix how many samples the solution holds; every test adds its columns with
// exactly that many values afterwards.
Solution with_rows(std::size_t rows) {
  Solution s;
  s.set_counts(std::vector<std::uint64_t>(rows, 1));
  return s;
}

// Encodes in layout 1 and decodes the result, so each check after a round trip shows what layout 1
// keeps and what it rebuilds.
Solution round_trip(const Solution& s) { return SerSolution::decode_v1(SerSolution::encode_v1(s)); }

// A default-constructed solution with two binary columns and one spin column of three rows each;
// the whole encoding is compared as text, so any change in field order, tags or bit packing fails
// here.
TEST(SolutionCodec, BitStringsExactBytes) {
  Solution s = with_rows(3);
  s.add_binary_column("a", std::vector<double>{1, 0, 1}, std::nullopt);
  s.add_binary_column("b", std::vector<double>{0, 0, 1}, std::nullopt);
  s.add_spin_column("s", std::vector<double>{-1, 1, -1}, std::nullopt);
  EXPECT_EQ(to_hex(SerSolution::encode_v1(s)),
            "08 03 12 01 61 12 01 62 12 01 73 1a 08 4d 69 6e 69 6d 69 7a 65 "  // samples, names, sense
            "2a 03 00 00 01 32 01 25 38 02 42 01 05 48 01 "                    // types, bins, spins
            "62 03 01 01 01");                                                 // counts
}

// Both constraint flag columns hold one true and one false, so the per-sample AND is false for
// each sample.
TEST(SolutionCodec, FlagsAreSampleMajorAndFeasibilityIsTheirAnd) {
  Solution s = with_rows(2);
  s.add_binary_column("x", std::vector<double>{0, 1}, std::nullopt);
  s.set_constraint_flags("b", {false, true});
  s.set_constraint_flags("a", {true, false});
  // This explicit all-true feasibility is not what comes back; the decoded value is recomputed
  // from the flags.
  s.set_feasible(Solution::FlagVec{true, true});
  const std::string text = to_hex(SerSolution::encode_v1(s));
  EXPECT_NE(text.find("8a 01 01 09 90 01 02 aa 01 01 61 aa 01 01 62"), std::string::npos) << text;
  const Solution back = round_trip(s);
  EXPECT_EQ(back.constraints().at("a"), (Solution::FlagVec{true, false}));
  EXPECT_EQ(back.constraints().at("b"), (Solution::FlagVec{false, true}));
  // Sample 0 is false (b) AND true (a), sample 1 is true (b) AND false (a), so both samples decode
  // infeasible despite the true values set before encoding.
  EXPECT_EQ(back.feasible(), std::optional<Solution::FlagVec>(Solution::FlagVec{false, false}));
}

TEST(SolutionCodec, RoundTripKeepsColumnsAndPerSampleData) {
  // Max sense, and values at awkward edges: NaN, negative zero, 1e300 and 2^53, the last integer
  // from which doubles stop holding every whole number.
  Solution s(Sense::Max);
  s.set_counts({3, 1, 2});
  s.add_binary_column("b", std::vector<double>{1, 0, 0}, std::nullopt);
  s.add_integer_column("i", std::vector<double>{-7, 0, 9007199254740992.0}, std::nullopt);
  s.add_real_column("r", {std::nan(""), -0.0, 1e300});
  s.add_spin_column("s", std::vector<double>{1, 1, -1}, std::nullopt);
  s.set_obj_values(std::vector<double>{1.0, 2.0, 3.0});
  s.set_raw_energies(std::vector<double>{-1.0, -2.0, -3.0});
  s.set_variable_bound_flags("i", {true, false, true});
  // Seconds plus nanoseconds: -1 s and 750000000 ns is -0.25 s, before the epoch; a qpu time of
  // exactly 0.0 tests that zero is kept as present.
  s.set_timing(Timing{Instant{-1, 750000000}, Instant{1700000000, 5}, 0.0});
  const Solution back = round_trip(s);
  EXPECT_EQ(back.column_names(), (std::vector<std::string>{"b", "i", "r", "s"}));
  for (const auto& [name, column] : s.samples()) {
    const SampleColumn* other = back.column_by_name(name);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->kind(), column.kind());
    for (std::size_t k = 0; k < column.size(); ++k) {
      // The sign bit is compared for every value so that -0.0 and the NaN keep their sign;
      // equality is skipped for NaN because NaN never compares equal.
      EXPECT_EQ(std::signbit(other->values()[k]), std::signbit(column.values()[k]));
      if (!std::isnan(column.values()[k])) {
        EXPECT_EQ(other->values()[k], column.values()[k]) << name;
      }
    }
  }
  EXPECT_TRUE(std::isnan(back.column_by_name("r")->values()[0]));
  EXPECT_EQ(back.counts(), s.counts());
  EXPECT_EQ(back.obj_values(), s.obj_values());
  EXPECT_EQ(back.raw_energies(), s.raw_energies());
  EXPECT_EQ(back.sense(), Sense::Max);
  EXPECT_EQ(back.variable_bounds().at("i"), (Solution::FlagVec{true, false, true}));
  // No constraint flags were set, so feasibility follows the one flag column present, the bound
  // flags of i.
  EXPECT_EQ(back.feasible(), std::optional<Solution::FlagVec>(Solution::FlagVec{true, false, true}));
  ASSERT_TRUE(back.timing().has_value());
  EXPECT_EQ(back.timing()->start, (Instant{-1, 750000000}));
  // A qpu time of 0.0 returns as present, not as absent.
  EXPECT_EQ(back.timing()->qpu, std::optional<double>(0.0));
  EXPECT_EQ(back.timing()->end.seconds, 1700000000);
}

TEST(SolutionCodec, EmptyPerSampleListsAndNoColumns) {
  // Present but empty values come back absent.
  Solution empty;
  empty.set_obj_values(std::vector<double>{});
  // Objective values set to an empty list read back as absent, not as an empty list.
  EXPECT_FALSE(round_trip(empty).obj_values().has_value());
  // Without variable columns the flags are stored without bits and do not
  // come back, whatever the rows.
  Solution flags_only = with_rows(2);
  flags_only.set_constraint_flags("c", {true, false});
  // Constraint flags on a solution with rows but no variable columns.
  const Bytes bytes = SerSolution::encode_v1(flags_only);
  const Solution back = SerSolution::decode_v1(bytes);
  EXPECT_TRUE(back.constraints().empty());
  EXPECT_FALSE(back.feasible().has_value());
  // The counts still come back even though the flags are lost.
  EXPECT_EQ(back.counts().size(), 2u);
}

TEST(SolutionCodec, StoredFlagLayouts) {
  // n_constraints 3 without names: c0, c1, c2; a trailing partial chunk is dropped.
  const Bytes generated = Msg{}
                              .varint(1, 2)
                              .str(2, "x")
                              .str(3, "Min")
                              .bytes(5, {0})
                              .bytes(6, {0x02})
                              .varint(7, 1)
                              .packed(12, {1, 1})
                              .bytes(17, {0x1d})
                              .varint(18, 3)
                              .b;
  // The unversioned reader takes the same field numbers as layout 1 in this message.
  const Solution s = SerSolution::decode(generated, PayloadVersion::Unversioned);
  // Three constraints named c0 to c2 from the stored count alone; the flag bits run sample by
  // sample, the three flags of sample 0 first and then those of sample 1, which is why c2 reads
  // true then false.
  ASSERT_EQ(s.constraints().size(), 3u);
  EXPECT_EQ(s.constraints().at("c0"), (Solution::FlagVec{true, true}));
  EXPECT_EQ(s.constraints().at("c1"), (Solution::FlagVec{false, true}));
  EXPECT_EQ(s.constraints().at("c2"), (Solution::FlagVec{true, false}));
  // Variable-bound flags without names take the variable names.
  const Bytes bounds = Msg{}
                           .varint(1, 1)
                           .str(2, "x")
                           .str(3, "Max")
                           .bytes(5, {0})
                           .bytes(6, {0x01})
                           .varint(7, 1)
                           .packed(12, {4})
                           .bytes(19, {0x00})
                           .varint(20, 1)
                           .b;
  // Bound flags stored without names are keyed by the variable column name x.
  const Solution b = SerSolution::decode_v1(bounds);
  EXPECT_EQ(b.variable_bounds().at("x"), (Solution::FlagVec{false}));
  // The only flag is false, so feasibility is false for the single sample.
  EXPECT_EQ(b.feasible(), std::optional<Solution::FlagVec>(Solution::FlagVec{false}));
  // A stored count far beyond the bits present creates nothing.
  const Bytes huge = Msg{}.str(3, "Min").bytes(17, {0xff}).varint(18, 1ULL << 62).varint(1, 1ULL << 62).b;
  EXPECT_TRUE(SerSolution::decode_v1(huge).constraints().empty());
}

// Each case must fail with exactly the given detail, which names the message and field path where
// decoding stopped.
TEST(SolutionCodec, MalformedLayout1) {
  const std::string p = kProto + "SerSolution.";
  struct Case {
    const char* what;
    Bytes bytes;
    std::string detail;
  };
  // Every case starts from a valid sense so that the intended field is the one that fails; the
  // lowercase "min" case shows the sense text must match exactly.
  const Msg min = Msg{}.str(3, "Minimize");
  const std::vector<Case> cases = {
      {"no sense", Msg{}.b, "Matching variant not found"},
      {"unknown sense", Msg{}.str(3, "min").b, "Matching variant not found"},
      {"sample type code 5", Msg(min).str(2, "x").bytes(5, {5}).b,
       p + "sample_types: invalid sample type code 5"},
      {"binary column past the bits",
       Msg(min).varint(1, 9).str(2, "x").bytes(5, {0}).bytes(6, {0xff}).varint(7, 1).b,
       p + "bins: columns run past the stored values"},
      {"huge sample count",
       Msg(min).varint(1, 1ULL << 60).str(2, "x").bytes(5, {1}).bytes(8, {0}).varint(9, 3).b,
       p + "spins: columns run past the stored values"},
      {"integers past the list", Msg(min).varint(1, 2).str(2, "x").bytes(5, {2}).packed(10, {1}).b,
       p + "ints: columns run past the stored values"},
      {"reals past the list", Msg(min).varint(1, 2).str(2, "x").bytes(5, {3}).packed_f64(11, {1.0}).b,
       p + "reals: columns run past the stored values"},
      {"counts as double", Msg(min).f64(12, 1.0).b,
       p + "counts: invalid wire type: SixtyFourBit (expected Varint)"},
      {"timing NaN", Msg(min).msg(4, Msg{}.f64(1, std::nan(""))).b,
       kProto + "SerTiming.start: cannot convert float seconds to Duration: value is either too big or NaN"},
      {"timing too large", Msg(min).msg(4, Msg{}.f64(2, 1e300)).b,
       kProto + "SerTiming.end: cannot convert float seconds to Duration: value is either too big or NaN"},
      {"timing malformed", Msg(min).bytes(4, {0x09, 0x00}).b, kProto + "SerTiming.start: buffer underflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The decoded value is discarded; only the thrown decoding error is checked.
    expect_decoding([&] { (void)SerSolution::decode_v1(c.bytes); }, c.detail);
  }
  // Counts that do not fit the columns: the solution's own error.
  try {
    (void)SerSolution::decode_v1(Msg(min).varint(1, 1).str(2, "x").bytes(5, {3}).packed_f64(11, {1.0}).b);
    // Reached only if decoding did not throw.
    ADD_FAILURE() << "expected SampleIncorrectLength";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.message(), "sample incorrect length: expected 0, is 1");
  }
}

TEST(SolutionCodec, Layout0ColumnsAreSampleMajor) {
  // Two binary variables and one spin over two samples.
  const Bytes bytes = Msg{}
                          .varint(1, 2)
                          .bytes(3, {0, 1, 0})
                          .bytes(4, {1, 0, 0, 1})
                          .packed(5, {1, (std::uint64_t)-1})
                          .packed(8, {2, 5})
                          .str(15, "a")
                          .str(15, "s")
                          .str(15, "b")
                          .str(18, "Maximize")
                          .b;
  // Types are binary, spin, binary, and the binary bits run sample by sample: sample 0 gives a=1,
  // b=0 and sample 1 gives a=0, b=1.
  const Solution s = SerSolution::decode(bytes, PayloadVersion::V0);
  // Names keep their stored order, not sorted order.
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"a", "s", "b"}));
  EXPECT_EQ(s.column_by_name("a")->values(), (std::vector<double>{1, 0}));
  EXPECT_EQ(s.column_by_name("b")->values(), (std::vector<double>{0, 1}));
  // Spin values are stored as signed varints, so -1 is written as its two's-complement 64-bit
  // form.
  EXPECT_EQ(s.column_by_name("s")->values(), (std::vector<double>{1, -1}));
  EXPECT_EQ(s.sense(), Sense::Max);
  // No objective values and no flags: stored as present and empty, which a
  // solution with rows cannot hold, so they read as absent.
  EXPECT_FALSE(s.obj_values().has_value());
}

TEST(SolutionCodec, Layout0SenseInference) {
  // Builds a layout-0 message with two samples, one binary variable, objective values first and
  // second, best sample index 0, and one flag message per sample.
  const auto message = [](double first, double second) {
    Msg flags0, flags1;
    flags0.msg(1, Msg{}.packed(1, {0}));
    flags1.msg(1, Msg{}.packed(1, {1}));
    return Msg{}
        .varint(1, 2)
        .bytes(3, {0})
        .bytes(4, {0, 1})
        .packed(8, {1, 1})
        .packed_f64(9, {first, second})
        .varint(13, 0)
        .str(15, "x")
        .msg(16, flags0)
        .msg(16, flags1)
        .b;
  };
  // Best sample index 0 points at 5.0, the larger objective, so the sense is inferred as Max;
  // swapping the values makes it Min.
  const Solution max = SerSolution::decode_v0(message(5.0, 3.0));
  EXPECT_EQ(max.sense(), Sense::Max);
  // Each field-16 entry holds one sample's flags, so c0 is false for sample 0 and true for sample
  // 1.
  EXPECT_EQ(max.constraints().at("c0"), (Solution::FlagVec{false, true}));
  EXPECT_EQ(max.feasible(), std::optional<Solution::FlagVec>(Solution::FlagVec{false, true}));
  EXPECT_EQ(max.obj_values(), std::optional<std::vector<double>>({5.0, 3.0}));
  EXPECT_EQ(SerSolution::decode_v0(message(3.0, 5.0)).sense(), Sense::Min);
}

TEST(SolutionCodec, MalformedLayout0) {
  const std::string p = kProto + "SerSolution.";
  struct Case {
    const char* what;
    Bytes bytes;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"type list shorter than the samples",
       Msg{}.varint(1, 3).bytes(3, {2}).packed(6, {1, 2}).str(15, "i").b,
       p + "ints: fewer values than samples"},
      {"sample type code 9", Msg{}.varint(1, 1).bytes(3, {9}).str(15, "x").b,
       p + "sample_types: invalid sample type code 9"},
      {"best sample past the objective values", Msg{}.packed(8, {1}).packed_f64(9, {1.0}).varint(13, 4).b,
       p + "best_sample_idx: index past the objective values"},
      {"flags without variable columns", Msg{}.packed(8, {1}).msg(16, Msg{}.msg(1, Msg{}.packed(1, {1}))).b,
       p + "constraints: flag column longer than the variable columns"},
      {"nested flag malformed", Msg{}.msg(16, Msg{}.msg(1, Msg{}.f64(1, 1.0))).b,
       kProto + "BoolVec.values: OptBoolVec.vector: SerSolution.constraints: invalid wire type: SixtyFourBit "
                "(expected Varint)"},
      {"unknown sense", Msg{}.str(18, "x").b, "Matching variant not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_decoding([&] { (void)SerSolution::decode_v0(c.bytes); }, c.detail);
  }
  // A binary column holding 2 passes decoding but is refused by the solution as a value that does
  // not fit the binary type.
  try {
    (void)SerSolution::decode_v0(
        Msg{}.varint(1, 1).bytes(3, {0}).bytes(4, {2}).packed(8, {1}).str(15, "x").b);
    ADD_FAILURE() << "expected SampleIncompatibleVtype";
  } catch (const ModelError& e) {
    // Only the error kind is checked here, not the message text.
    EXPECT_EQ(e.kind(), ErrorKind::SampleIncompatibleVtype);
  }
}

TEST(TimingCodec, SecondsAroundTheEpoch) {
  // Start is -2 s plus 0.5 s, which is -1.5 s; an end at the epoch is written as nothing, and the
  // absent qpu adds no field.
  const Timing before{Instant{-2, 500000000}, Instant{0, 0}, std::nullopt};
  // start -1.5, end 0.0 left out, no qpu.
  EXPECT_EQ(to_hex(SerTiming::encode(before)), "09 00 00 00 00 00 00 f8 bf");
  const Timing back = SerTiming::decode(SerTiming::encode(before));
  EXPECT_TRUE(Timing::eq(back, before));
  // Unlike the epoch end, a qpu time of 0.0 is written as a field, so absent and zero stay
  // distinct.
  const Timing with_qpu{Instant{10, 0}, Instant{11, 0}, 0.0};
  EXPECT_EQ(to_hex(SerTiming::encode(with_qpu)),
            "09 00 00 00 00 00 00 24 40 11 00 00 00 00 00 00 26 40 19 00 00 00 00 00 00 00 00");
  EXPECT_TRUE(Timing::eq(SerTiming::decode(SerTiming::encode(with_qpu)), with_qpu));
  // Absent instants are the epoch.
  EXPECT_TRUE(Timing::eq(SerTiming::decode(Bytes{}), Timing{}));
}

TEST(SolutionCodec, TimingsOutsideTheYearsOfTheirTextAreRead) {
  // Only the text of such an instant fails; the solution reads whole.
  const struct {
    const char* what;
    Timing timing;
  } cases[] = {
      {"the first and the last second of the years 0 to 9999",
       {Instant{-62167219200, 0}, Instant{253402300799, 0}, std::nullopt}},
      {"ends in the year 10000", {Instant{0, 0}, Instant{253402300800, 0}, std::nullopt}},
      {"starts before the year 0", {Instant{-62167219201, 0}, Instant{0, 0}, 2.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A minimal solution of one row and one binary column, so the round trip exercises the timing
    // and little else.
    Solution s = with_rows(1);
    s.add_binary_column("x", std::vector<double>{1}, std::nullopt);
    s.set_timing(c.timing);
    const Solution back = round_trip(s);
    ASSERT_TRUE(back.timing().has_value());
    EXPECT_TRUE(Timing::eq(*back.timing(), c.timing));
    // The column still comes back, showing that an instant outside the supported years does not
    // stop the rest of the solution from decoding.
    EXPECT_EQ(back.column_by_name("x")->values(), std::vector<double>{1});
  }
}

}  // namespace
}  // namespace qvm
