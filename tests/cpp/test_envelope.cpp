// The blob envelope: exact layer bytes, lenient reading, zstd round trips and
// the failure texts of bad compressed data.
#include <gtest/gtest.h>
#include <zstd.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/envelope.hpp"
#include "serializer/io_failure.hpp"
#include "serializer/zstd_stream.hpp"
#include "util/available_memory.hpp"
#include "wire_test_util.hpp"

namespace qvm {
namespace {

using testing::concat;
using testing::hex;
using testing::to_hex;

Bytes pattern(std::size_t n, std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 7 == 0 ? rng() : i % 13);
  return out;
}

std::string io_failure_of(ByteView blob) {
  try {
    BlobEnvelope::open(blob);
  } catch (const IoFailure& e) {
    return e.what();
  }
  return "no failure";
}

// A zstd frame written without a declared content size.
Bytes frame_without_size(ByteView content) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  Bytes out(ZSTD_compressBound(content.size()) + 64);
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  ZSTD_compressStream2(ctx, &o, &in, ZSTD_e_continue);
  while (ZSTD_compressStream2(ctx, &o, &in, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(ctx);
  out.resize(o.pos);
  return out;
}

TEST(BlobEnvelope, UncompressedLayersAreExactBytes) {
  EXPECT_EQ(to_hex(BlobEnvelope::seal(hex("08 01 10 02"), false, std::nullopt, 0)),
            "12 06 12 04 08 01 10 02");
  // Lengths of two-byte varints: n = 200, m = 200 + 1 + 2.
  const Bytes message = pattern(200);
  const Bytes blob = BlobEnvelope::seal(message, false, std::nullopt, 0);
  EXPECT_EQ(to_hex(ByteView(blob).first(6)), "12 cb 01 12 c8 01");
  EXPECT_EQ(blob.size(), 206U);
  // Version 1 comes first; the inner layer is the same.
  EXPECT_EQ(to_hex(BlobEnvelope::seal(hex("aa"), false, std::nullopt, 1)), "08 01 12 03 12 01 aa");
  // The one-step writer equals the two layer writers.
  for (std::uint32_t version : {0U, 1U}) {
    for (bool compress : {false, true}) {
      EXPECT_EQ(BlobEnvelope::seal(message, compress, 3, version),
                SerVersioned::encode(BlobEnvelope::compress_payload(message, compress, 3), version));
    }
  }
  EXPECT_EQ(to_hex(SerCompressed::encode(true, hex("aa"))), "08 01 12 01 aa");
  EXPECT_EQ(to_hex(SerCompressed::encode(false, {})), "");
  EXPECT_EQ(to_hex(SerVersioned::encode_v0(hex("aa"))), "12 01 aa");
  EXPECT_EQ(to_hex(SerVersioned::encode({}, 7)), "08 07");
}

TEST(BlobEnvelope, EmptyMessages) {
  // Uncompressed: an empty blob, which reads back as an empty V0 message.
  EXPECT_TRUE(BlobEnvelope::seal({}, false, std::nullopt, 0).empty());
  const MessageBytes opened = BlobEnvelope::open(ByteView{});
  EXPECT_TRUE(opened.bytes().empty());
  EXPECT_EQ(opened.version(), PayloadVersion::V0);
  // Compressed: a frame of no content, flagged as compressed.
  const Bytes blob = BlobEnvelope::seal({}, true, std::nullopt, 0);
  ASSERT_GT(blob.size(), 4U);
  EXPECT_EQ(blob[0], 0x12);
  EXPECT_EQ(blob[2], 0x08);
  EXPECT_EQ(blob[3], 0x01);
  EXPECT_TRUE(BlobEnvelope::open(blob).bytes().empty());
  const Bytes artifact = compress_artifact_payload({});
  EXPECT_EQ(to_hex(ByteView(artifact).first(2)), "08 01");
}

TEST(BlobEnvelope, RoundTrips) {
  const std::vector<Bytes> messages = {hex("01"), pattern(1000), pattern(300000, 7)};
  for (const Bytes& message : messages) {
    for (std::uint32_t version : {0U, 1U}) {
      for (bool compress : {false, true}) {
        const Bytes blob = BlobEnvelope::seal(message, compress, 3, version);
        const MessageBytes opened = BlobEnvelope::open(blob);
        EXPECT_EQ(to_bytes(opened.bytes()), message);
        EXPECT_EQ(opened.version(), version == 0 ? PayloadVersion::V0 : PayloadVersion::V1);
      }
    }
  }
}

TEST(BlobEnvelope, CompressionLevels) {
  const Bytes message = pattern(50000);
  // No level is level 3.
  EXPECT_EQ(BlobEnvelope::compress_payload(message, true, std::nullopt),
            BlobEnvelope::compress_payload(message, true, 3));
  // Levels pass to zstd unchanged; out-of-range ones are clamped by zstd.
  for (int level : {-200000, -5, 0, 1, 19, 22, 1000}) {
    const Bytes blob = BlobEnvelope::seal(message, true, level, 0);
    EXPECT_EQ(to_bytes(BlobEnvelope::open(blob).bytes()), message) << "level " << level;
  }
  const Bytes artifact = SerVersioned::encode_v0(compress_artifact_payload(message));
  EXPECT_EQ(to_bytes(BlobEnvelope::open(artifact).bytes()), message);
}

TEST(BlobEnvelope, LenientVersionLayer) {
  // Not a message at all: taken whole as unversioned, and passed through the
  // compression layer unchanged.
  const Bytes junk = hex("ff");
  const auto [payload, version] = SerVersioned::decode_lenient(junk);
  EXPECT_EQ(version, PayloadVersion::Unversioned);
  EXPECT_EQ(payload.data(), junk.data());
  EXPECT_EQ(payload.size(), 1U);
  const MessageBytes opened = BlobEnvelope::open(junk);
  EXPECT_EQ(to_hex(opened.bytes()), "ff");
  EXPECT_EQ(opened.version(), PayloadVersion::Unversioned);
  // Field 1 with another wire type is no envelope either.
  const Bytes fixed_version = hex("09 00 00 00 00 00 00 00 00");
  EXPECT_EQ(SerVersioned::decode_lenient(fixed_version).second, PayloadVersion::Unversioned);
  // A version above 32 bits keeps its low 32 bits: 2^32 + 1 is version 1.
  const Bytes wide_version = hex("08 81 80 80 80 10 12 00");
  EXPECT_EQ(SerVersioned::decode_lenient(wide_version).second, PayloadVersion::V1);
  // A bare message whose first fields parse as an envelope is taken as one.
  const Bytes bare_message = hex("08 01 12 02 0a 00 18 05");
  const auto bare = SerVersioned::decode_lenient(bare_message);
  EXPECT_EQ(bare.second, PayloadVersion::V1);
  EXPECT_EQ(to_hex(bare.first), "0a 00");
  // Unknown fields are skipped; the last data field wins.
  const Bytes twice = hex("12 01 aa 18 01 12 01 bb");
  EXPECT_EQ(to_hex(SerVersioned::decode_lenient(twice).first), "bb");
}

TEST(BlobEnvelope, VersionTwoOrMoreIsADecodingFailure) {
  for (const Bytes& blob : {hex("08 02"), hex("08 02 12 03 12 01 aa"), hex("08 ff ff ff ff 0f")}) {
    try {
      BlobEnvelope::open(blob);
      FAIL() << "no failure for " << to_hex(blob);
    } catch (const ModelError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Decoding);
      EXPECT_EQ(e.message(), testing::kDecodePrefix + "SerVersioned.version: unkown version");
    }
  }
}

TEST(BlobEnvelope, LenientCompressionLayer) {
  // Field 1 as bytes: not a SerCompressed, so the payload is the message.
  const Bytes payload = hex("0a 01 aa");
  const MessageBytes opened = SerCompressed::decode_lenient(payload, PayloadVersion::V0);
  EXPECT_EQ(opened.bytes().data(), payload.data());
  // Uncompressed data is a view into the input, not a copy.
  const Bytes blob = BlobEnvelope::seal(hex("08 01"), false, std::nullopt, 0);
  EXPECT_EQ(BlobEnvelope::open(blob).bytes().data(), blob.data() + 4);
  // Any non-zero varint sets the flag.
  const Bytes frame = zstd_compress(hex("aa bb"), 3);
  const Bytes flagged = concat({hex("08 05 12"), Bytes{static_cast<std::uint8_t>(frame.size())}, frame});
  EXPECT_EQ(to_hex(SerCompressed::decode_lenient(flagged, PayloadVersion::V1).bytes()), "aa bb");
  // A copy of owned bytes stays valid after the original is gone.
  MessageBytes copy = MessageBytes::borrowed({}, PayloadVersion::V0);
  {
    const MessageBytes owned = SerCompressed::decode_lenient(flagged, PayloadVersion::V1);
    copy = owned;
  }
  EXPECT_EQ(to_hex(copy.bytes()), "aa bb");
}

TEST(BlobEnvelope, ConcatenatedFramesAreJoined) {
  const Bytes first = zstd_compress(hex("01 02"), 3);
  const Bytes second = frame_without_size(pattern(3 * 1024 * 1024));
  const Bytes data = concat({first, second, zstd_compress({}, 3)});
  const Bytes inner = SerCompressed::encode(true, data);
  const MessageBytes opened = SerCompressed::decode_lenient(inner, PayloadVersion::V0);
  EXPECT_EQ(to_bytes(opened.bytes()), concat({hex("01 02"), pattern(3 * 1024 * 1024)}));
}

TEST(BlobEnvelope, BadCompressedData) {
  const Bytes frame = zstd_compress(pattern(5000), 3);
  // The compressed layer is built by hand around the given data.
  const auto raw_blob = [](const Bytes& data) {
    return SerVersioned::encode_v0(SerCompressed::encode(true, data));
  };
  EXPECT_EQ(io_failure_of(raw_blob({})), "incomplete frame");
  EXPECT_EQ(io_failure_of(SerVersioned::encode_v0(hex("08 01"))), "incomplete frame");
  EXPECT_EQ(io_failure_of(raw_blob(Bytes(frame.begin(), frame.end() - 1))), "incomplete frame");
  EXPECT_EQ(io_failure_of(raw_blob(Bytes(frame.begin(), frame.begin() + 6))), "incomplete frame");
  EXPECT_EQ(io_failure_of(raw_blob(concat({frame, Bytes(frame.begin(), frame.begin() + 10)}))),
            "incomplete frame");
  EXPECT_EQ(io_failure_of(raw_blob(hex("00 00 00 00 00"))), "Unknown frame descriptor");
  EXPECT_EQ(io_failure_of(raw_blob(concat({frame, hex("00 00 00 00 00")}))), "Unknown frame descriptor");
  // A frame header asking for a 2 GiB window.
  EXPECT_EQ(io_failure_of(raw_blob(hex("28 b5 2f fd 00 a8 00 00 00"))),
            "Frame requires too much memory for decoding");
}

TEST(BlobEnvelope, DeclaredSizeIsNotTrustedForAllocation) {
  // Single-segment frame headers that declare their content size, then stop.
  // 100 MiB: within zstd's window limit; the read fails without building the output.
  const Bytes declares_100_mib = hex("28 b5 2f fd a0 00 00 40 06");
  EXPECT_EQ(io_failure_of(SerVersioned::encode_v0(SerCompressed::encode(true, declares_100_mib))),
            "incomplete frame");
  // 2^40 bytes: refused by zstd before anything is allocated.
  const Bytes declares_1_tib = hex("28 b5 2f fd e0 00 00 00 00 00 01 00 00");
  EXPECT_EQ(io_failure_of(SerVersioned::encode_v0(SerCompressed::encode(true, declares_1_tib))),
            "Frame requires too much memory for decoding");
  // A real frame whose header claims more content than its blocks hold.
  Bytes frame = zstd_compress(hex("01 02 03"), 3);
  ASSERT_EQ(frame[4] & 0xC0, 0x00);  // one-byte content size follows the descriptor
  frame[5] = 200;
  EXPECT_NE(io_failure_of(SerVersioned::encode_v0(SerCompressed::encode(true, frame))), "no failure");
}

TEST(BlobEnvelope, OutputBeyondTheMemoryLeftIsRefused) {
  // The whole message is held: output the memory left cannot hold ends in
  // std::bad_alloc, whatever the frame declares, before it is taken.
  const AssumedAvailableMemory left(2 * 1024 * 1024);
  const Bytes zeros(8 * 1024 * 1024, 0);
  for (const Bytes& frame : {zstd_compress(zeros, 3), frame_without_size(zeros)}) {
    const Bytes blob = SerVersioned::encode_v0(SerCompressed::encode(true, frame));
    EXPECT_THROW((void)BlobEnvelope::open(blob), std::bad_alloc);
  }
  const Bytes fits =
      SerVersioned::encode_v0(SerCompressed::encode(true, zstd_compress(pattern(1024 * 1024), 3)));
  EXPECT_EQ(BlobEnvelope::open(fits).bytes().size(), 1024u * 1024u);
}

}  // namespace
}  // namespace qvm
