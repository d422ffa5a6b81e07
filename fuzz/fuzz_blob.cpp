// Fuzzes the blob readers: the envelope, the transformation record codec and
// every kind of field read of the wire reader. Malformed input may only end in
// ModelError::Decoding or an IoFailure; anything else (an internal fault, a
// crash, a sanitizer report, a huge allocation) is a finding. Records that
// read must write back to bytes that read to the same record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/envelope.hpp"
#include "serializer/io_failure.hpp"
#include "serializer/record_codec.hpp"
#include "serializer/wire/reader.hpp"

namespace {

using qvm::ByteView;
using qvm::ErrorKind;
using qvm::ModelError;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_blob: %s\n", what);
  std::abort();
}

void expect_decoding(const ModelError& e) {
  if (e.kind() != ErrorKind::Decoding) finding("a reader failed with another error than Decoding");
}

void read_record(ByteView bytes) {
  try {
    const qvm::TransformationRecord record = qvm::SerTransformationRecord::decode(bytes);
    const qvm::Bytes again = qvm::SerTransformationRecord::encode(record);
    if (!(qvm::SerTransformationRecord::decode(again) == record)) finding("record round trip differs");
    if (qvm::SerTransformationRecord::encode(qvm::SerTransformationRecord::decode(again)) != again) {
      finding("record encoding is not stable");
    }
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

// Reads every field with a reader chosen from its wire type and number, now
// and then one that does not fit the wire type, and descends into nested
// messages.
void walk(qvm::wire::Reader& r) {
  std::vector<std::uint32_t> u32;
  std::vector<std::int64_t> i64;
  std::vector<bool> flags;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  while (r.next()) {
    const std::uint32_t pick = r.field() % 8;
    if (pick == 7) {
      (void)r.read_uint64("mismatch");
      continue;
    }
    switch (r.wire_type()) {
      case qvm::wire::WireType::Varint:
        switch (pick % 4) {
          case 0:
            (void)r.read_uint32("u32");
            break;
          case 1:
            (void)r.read_int32("i32");
            break;
          case 2:
            r.read_repeated("flags", flags);
            break;
          default:
            r.read_repeated("i64", i64);
        }
        break;
      case qvm::wire::WireType::SixtyFourBit:
        if (pick % 2 == 0) {
          (void)r.read_double("d");
        } else {
          r.read_repeated("ds", doubles);
        }
        break;
      case qvm::wire::WireType::LengthDelimited:
        switch (pick) {
          case 0:
            r.read_message("nested", "Nested", walk);
            break;
          case 1:
            r.read_repeated("texts", texts);
            break;
          case 2:
            (void)r.read_bytes("b");
            break;
          case 3:
            r.read_repeated("u32s", u32);
            break;
          case 4:
            r.read_repeated("ds", doubles);
            break;
          case 5:
            r.read_repeated("flags", flags);
            break;
          default:
            r.read_repeated("i64s", i64);
        }
        break;
      default:
        r.skip();
    }
  }
}

// Builds a record from fuzz bytes: each entry takes a kind byte and a name
// length byte; pipelines and control-flow entries nest (to a bounded depth).
struct RecordBuilder {
  ByteView in;
  std::size_t pos = 0;

  std::uint8_t byte() { return pos < in.size() ? in[pos++] : 0; }
  // Texts are UTF-8 by contract (they come from Python str): map to ASCII.
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % 8, in.size() - pos);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(0x20 + in[pos++] % 0x5F);
    return out;
  }
  qvm::TransformationRecord record(int depth) {
    qvm::TransformationRecord out;
    const int count = byte() % 4;
    for (int i = 0; i < count && pos < in.size(); ++i) {
      switch (depth < 4 ? byte() % 6 : byte() % 3) {
        case 0:
          out.entries.push_back({qvm::PassEntry::Transform{text(), text(), {text(), {1, 2}}}});
          break;
        case 1:
          out.entries.push_back({qvm::PassEntry::Analysis{text()}});
          break;
        case 2:
          out.entries.push_back({qvm::PassEntry::Composite{text(), text(), {text(), {}}}});
          break;
        case 3:
          out.entries.push_back({qvm::PassEntry::Pipeline{text(), record(depth + 1)}});
          break;
        case 4:
          out.entries.push_back({qvm::PassEntry::ControlFlow{text(), text(), record(depth + 1)}});
          break;
        default:
          out.entries.push_back({qvm::PassEntry::MetaAnalysis{text()}});
      }
    }
    return out;
  }
};

// Valid records, encoded and compressed, then possibly damaged at one byte.
void round_trip_generated(ByteView input) {
  RecordBuilder builder{input.subspan(1)};
  const qvm::TransformationRecord record = builder.record(0);
  const qvm::Bytes message = qvm::SerTransformationRecord::encode(record);
  const bool compress = (input[0] & 0x10) != 0;
  qvm::Bytes blob = qvm::BlobEnvelope::seal(message, compress, 1 + input[0] % 3, input[0] % 2);
  const qvm::MessageBytes opened = qvm::BlobEnvelope::open(blob);
  if (!(qvm::SerTransformationRecord::decode(opened.bytes()) == record))
    finding("generated record round trip differs");
  if (builder.pos < input.size() && !blob.empty()) {
    blob[input[builder.pos] * 131u % blob.size()] ^= static_cast<std::uint8_t>(1 + input[0]);
    try {
      const qvm::MessageBytes damaged = qvm::BlobEnvelope::open(blob);
      read_record(damaged.bytes());
    } catch (const qvm::IoFailure&) {
    } catch (const ModelError& e) {
      expect_decoding(e);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  if (size != 0 && data[0] >= 0xE0) {
    round_trip_generated(input);
    return 0;
  }
  try {
    const qvm::MessageBytes message = qvm::BlobEnvelope::open(input);
    read_record(message.bytes());
  } catch (const qvm::IoFailure&) {
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
  read_record(input);
  try {
    qvm::wire::decode_message(input, "Fuzz", walk);
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
  return 0;
}
