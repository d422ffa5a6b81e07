// Transformation record codecs: exact bytes, round trips of nested records,
// and every way a stored record can fail to read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/wire/varint.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/le_to_eq_constraints.hpp"
#include "transform/record_codec.hpp"
#include "wire_test_util.hpp"

namespace qvm {
namespace {

using testing::concat;
using testing::hex;
using testing::kDecodePrefix;
using testing::to_hex;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes varint(std::uint64_t v) {
  Bytes out(wire::kMaxVarintBytes);
  out.resize(static_cast<std::size_t>(wire::put_varint(out.data(), v) - out.data()));
  return out;
}

// A length-delimited field built by hand.
Bytes field(std::uint8_t key, const Bytes& body) { return concat({Bytes{key}, varint(body.size()), body}); }

Bytes entry_bytes(const std::string& type, const Bytes& rest = {}) {
  return concat({field(0x0a, text(type)), rest});
}

Bytes record_of(std::initializer_list<Bytes> entries) {
  Bytes out;
  for (const Bytes& e : entries) out = concat({out, field(0x0a, e)});
  return out;
}

PassEntry transform_entry(std::string id, std::string name, std::string tag, Bytes data) {
  return {
      PassEntry::Transform{std::move(id), std::move(name), ErasedArtifact{std::move(tag), std::move(data)}}};
}
PassEntry analysis_entry(std::string name) { return {PassEntry::Analysis{std::move(name)}}; }
PassEntry pipeline_entry(std::string name, TransformationRecord record) {
  return {PassEntry::Pipeline{std::move(name), std::move(record)}};
}

std::string failure_of(ByteView bytes) {
  try {
    SerTransformationRecord::decode(bytes);
  } catch (const ModelError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Decoding);
    return e.message();
  }
  return "no failure";
}

TEST(RecordCodec, ExactBytes) {
  // An empty record is zero bytes.
  EXPECT_TRUE(SerTransformationRecord::encode({}).empty());
  // An analysis without a name is its entry_type alone.
  EXPECT_EQ(SerTransformationRecord::encode({{analysis_entry("")}}),
            record_of({entry_bytes("PassEntry::Analysis")}));
  // A pipeline with an empty record keeps a present, empty content field.
  EXPECT_EQ(SerTransformationRecord::encode({{pipeline_entry("p", {})}}),
            record_of({entry_bytes("PassEntry::Pipeline", hex("1a 01 70 22 00"))}));
  // A transformation: id, name, then the artifact message.
  const TransformationRecord one_transform{{transform_entry("quorvelmodel::binary-spin", "binary-spin",
                                                            "quorvelmodel::binary-spin", hex("01 02"))}};
  const Bytes artifact = concat({field(0x0a, text("quorvelmodel::binary-spin")), field(0x12, hex("01 02"))});
  EXPECT_EQ(SerTransformationRecord::encode(one_transform),
            record_of({entry_bytes("PassEntry::Transform",
                                   concat({field(0x12, text("quorvelmodel::binary-spin")),
                                           field(0x1a, text("binary-spin")), field(0x22, artifact)}))}));
  // A composite with empty id, name and artifact: id and content stay present.
  const PassEntry composite{PassEntry::Composite{"", "", ErasedArtifact{}}};
  EXPECT_EQ(SerPassEntry::encode(composite), entry_bytes("PassEntry::Composite", hex("12 00 22 00")));
  // A control-flow entry: the plan's name is the id, the pass's name the name.
  const PassEntry control{PassEntry::ControlFlow{"if", "if-then", {{analysis_entry("a")}}}};
  EXPECT_EQ(
      SerPassEntry::encode(control),
      entry_bytes("PassEntry::ControlFlow",
                  concat({field(0x12, text("if-then")), field(0x1a, text("if")),
                          field(0x22, record_of({entry_bytes("PassEntry::Analysis", hex("1a 01 61"))}))})));
  EXPECT_EQ(to_hex(SerErasedArtifact::encode({})), "");
}

TEST(RecordCodec, RoundTripsEveryKindAtEveryDepth) {
  TransformationRecord inner{{
      transform_entry("quorvelmodel::change-sense", "change-sense", "quorvelmodel::change-sense",
                      hex("08 01")),
      {PassEntry::MetaAnalysis{"meta"}},
      {PassEntry::ControlFlow{"cond", "", {}}},
  }};
  TransformationRecord middle{{
      analysis_entry("specs"),
      pipeline_entry("inner", inner),
      {PassEntry::Composite{"py::x", "x", ErasedArtifact{"py::x", Bytes(1000, 0xab)}}},
  }};
  const TransformationRecord record{{
      {PassEntry::ControlFlow{"if-else", "if-else-then", middle}},
      pipeline_entry("", {}),
      analysis_entry("\xE2\x82\xAC"),
      transform_entry("", "", "", {}),
  }};
  const Bytes bytes = SerTransformationRecord::encode(record);
  EXPECT_EQ(SerTransformationRecord::decode(bytes), record);
  // Single entries and artifacts on their own.
  for (const PassEntry& entry : record.entries)
    EXPECT_EQ(SerPassEntry::decode(SerPassEntry::encode(entry)), entry);
  const ErasedArtifact artifact{"tag", hex("00 ff")};
  EXPECT_EQ(SerErasedArtifact::decode(SerErasedArtifact::encode(artifact)), artifact);
}

// An artifact a run leaves holds its typed value; stored, it is the bytes
// of its encoding, and read back, those bytes: the two forms are one
// artifact, and the backward steps read either.
TEST(RecordCodec, TypedArtifactsAreStoredAsTheirEncoding) {
  const std::string tag(kLeToEqArtifactTag);
  const LeToEqConstraintsArtifact value{{"slack_a", "slack_b"}};
  const ErasedArtifact typed = ErasedArtifact::of(tag, value);
  const ErasedArtifact stored(tag, value.encode());
  EXPECT_EQ(typed.data(), value.encode());
  EXPECT_EQ(typed, stored);
  EXPECT_EQ(stored, typed);
  EXPECT_NE(typed, ErasedArtifact(tag, LeToEqConstraintsArtifact{{"slack_a"}}.encode()));
  EXPECT_NE(typed, ErasedArtifact::of(std::string("other"), value));
  EXPECT_NE(typed, ErasedArtifact::of(tag, ChangeSenseArtifact{true}));

  const TransformationRecord with_typed{{{PassEntry::Transform{"id", "name", typed}}}};
  const TransformationRecord with_bytes{{{PassEntry::Transform{"id", "name", stored}}}};
  const Bytes bytes = SerTransformationRecord::encode(with_typed);
  EXPECT_EQ(bytes, SerTransformationRecord::encode(with_bytes));
  const TransformationRecord read = SerTransformationRecord::decode(bytes);
  EXPECT_EQ(read, with_typed);

  // The typed value is shared, not re-made; bytes are decoded on request.
  const auto& read_artifact = std::get<PassEntry::Transform>(read.entries[0].value).artifact;
  EXPECT_EQ(typed.value<LeToEqConstraintsArtifact>().get(),
            artifact_value<LeToEqConstraintsArtifact>(typed).get());
  EXPECT_EQ(read_artifact.value<LeToEqConstraintsArtifact>(), nullptr);
  EXPECT_EQ(artifact_value<LeToEqConstraintsArtifact>(read_artifact)->slackvars, value.slackvars);
  EXPECT_EQ(typed.value<ChangeSenseArtifact>(), nullptr);
}

TEST(RecordCodec, LenientReading) {
  // Analysis entries ignore id and content.
  const Bytes extra = record_of({entry_bytes("PassEntry::Analysis", hex("12 01 69 1a 01 6e 22 02 08 01"))});
  EXPECT_EQ(SerTransformationRecord::decode(extra), (TransformationRecord{{analysis_entry("n")}}));
  // A present but empty plan name reads back empty.
  const Bytes empty_plan = record_of({entry_bytes("PassEntry::ControlFlow", hex("12 00 22 00"))});
  EXPECT_EQ(SerTransformationRecord::decode(empty_plan),
            (TransformationRecord{{{PassEntry::ControlFlow{"", "", {}}}}}));
  // Unknown fields are skipped; the last name wins.
  const Bytes noisy = record_of({entry_bytes("PassEntry::MetaAnalysis", hex("1a 01 61 28 05 1a 01 62"))});
  EXPECT_EQ(SerTransformationRecord::decode(concat({noisy, hex("10 01")})),
            (TransformationRecord{{{PassEntry::MetaAnalysis{"b"}}}}));
}

TEST(RecordCodec, FailureTexts) {
  const Bytes artifact = hex("0a 01 74");
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"kind in lower case", record_of({entry_bytes("PassEntry::transform")}),
       "decoding failed: Matching variant not found"},
      {"no kind", record_of({hex("1a 01 61")}), "decoding failed: Matching variant not found"},
      {"transform without id", record_of({entry_bytes("PassEntry::Transform", field(0x22, artifact))}),
       kDecodePrefix + "SerPassEntry.id: id was not serialized"},
      {"transform without id or content", record_of({entry_bytes("PassEntry::Transform")}),
       kDecodePrefix + "SerPassEntry.id: id was not serialized"},
      {"composite without content", record_of({entry_bytes("PassEntry::Composite", hex("12 01 69"))}),
       kDecodePrefix + "SerPassEntry.content: artifact was not serialized"},
      {"pipeline without content", record_of({entry_bytes("PassEntry::Pipeline", hex("1a 01 70"))}),
       kDecodePrefix + "SerPassEntry.content: record was not serialized"},
      {"control flow without id", record_of({entry_bytes("PassEntry::ControlFlow", hex("22 00"))}),
       kDecodePrefix + "SerPassEntry.id: name was not serialized"},
      {"control flow without content", record_of({entry_bytes("PassEntry::ControlFlow", hex("12 00"))}),
       kDecodePrefix + "SerPassEntry.content: record was not serialized"},
      {"entries as varint", hex("08 01"),
       kDecodePrefix +
           "SerTransformationRecord.entries: invalid wire type: Varint (expected LengthDelimited)"},
      {"entry past the input", hex("0a 05 0a"),
       kDecodePrefix + "SerTransformationRecord.entries: buffer underflow"},
      {"kind not UTF-8", record_of({hex("0a 01 ff")}),
       kDecodePrefix + "SerPassEntry.entry_type: invalid string value: data is not UTF-8 encoded"},
      {"name as varint", record_of({concat({entry_bytes("PassEntry::Analysis"), hex("18 01")})}),
       kDecodePrefix + "SerPassEntry.name: invalid wire type: Varint (expected LengthDelimited)"},
      {"bad artifact", record_of({entry_bytes("PassEntry::Transform", hex("12 00 22 03 0a 01 c0"))}),
       kDecodePrefix + "SerErasedArtifact.type_tag: invalid string value: data is not UTF-8 encoded"},
      {"artifact data as double", record_of({entry_bytes("PassEntry::Transform", hex("12 00 22 02 11 00"))}),
       kDecodePrefix + "SerErasedArtifact.data: invalid wire type: SixtyFourBit (expected LengthDelimited)"},
      {"bad nested record", record_of({entry_bytes("PassEntry::Pipeline", hex("22 02 0a 05"))}),
       kDecodePrefix + "SerTransformationRecord.entries: buffer underflow"},
      {"bad entry deep down",
       record_of(
           {entry_bytes("PassEntry::Pipeline",
                        field(0x22, record_of({entry_bytes("PassEntry::Pipeline",
                                                           field(0x22, record_of({entry_bytes("x")})))})))}),
       "decoding failed: Matching variant not found"},
      // The whole record parses before any entry is read: a later parse
      // failure wins over an earlier bad entry.
      {"parse before entries", concat({record_of({entry_bytes("nope")}), hex("0a 09")}),
       kDecodePrefix + "SerTransformationRecord.entries: buffer underflow"},
      // The first failing entry ends the read.
      {"first bad entry", record_of({entry_bytes("PassEntry::Pipeline"), entry_bytes("nope")}),
       kDecodePrefix + "SerPassEntry.content: record was not serialized"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.bytes), c.message) << c.what;
}

// A record holding `levels` records nested through pipeline entries (the
// innermost one empty), built from the inside out without recursion: each
// level is a prefix in front of the level inside it.
Bytes nested_pipelines(std::size_t levels) {
  const Bytes head = entry_bytes("PassEntry::Pipeline");
  std::vector<Bytes> prefixes;
  std::size_t inner_size = 0;  // the innermost record is empty
  for (std::size_t i = 0; i < levels; ++i) {
    const std::size_t entry_size = head.size() + 1 + wire::varint_size(inner_size) + inner_size;
    prefixes.push_back(concat({hex("0a"), varint(entry_size), head, hex("22"), varint(inner_size)}));
    inner_size += prefixes.back().size();
  }
  Bytes out;
  out.reserve(inner_size);
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
    out.insert(out.end(), it->begin(), it->end());
  return out;
}

TEST(RecordCodec, NestingIsLimitedTo100) {
  // 100 nested records below the top-level one read back.
  const Bytes deepest_allowed = nested_pipelines(kMaxRecordNesting);
  TransformationRecord record = SerTransformationRecord::decode(deepest_allowed);
  int depth = 0;
  for (const TransformationRecord* r = &record; !r->entries.empty(); ++depth) {
    r = &std::get<PassEntry::Pipeline>(r->entries[0].value).record;
  }
  EXPECT_EQ(depth, kMaxRecordNesting);
  EXPECT_EQ(SerTransformationRecord::encode(record), deepest_allowed);
  // One more is a decoding failure, and so is far more (no stack overflow).
  const std::string too_deep = kDecodePrefix + "SerPassEntry.content: recursion limit reached";
  EXPECT_EQ(failure_of(nested_pipelines(kMaxRecordNesting + 1)), too_deep);
  EXPECT_EQ(failure_of(nested_pipelines(200000)), too_deep);
}

}  // namespace
}  // namespace qvm
