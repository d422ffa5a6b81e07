// The two layers around every stored blob:
//   SerVersioned { 1 version: uint32, 2 data: SerCompressed bytes }
//   SerCompressed { 1 compressed: bool, 2 data: message bytes, zstd-compressed when set }
// Writers always emit both layers; the lenient readers also accept bytes
// without an envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "serializer/wire/bytes.hpp"
#include "serializer/zstd_stream.hpp"

namespace qvm {

// Which layout version the envelope named for its payload.
enum class PayloadVersion : std::uint8_t {
  V0 = 0,           // a SerVersioned with version 0 (field absent)
  V1 = 1,           // a SerVersioned with version 1
  Unversioned = 2,  // no SerVersioned: the payload is the whole input
};

inline constexpr int kDefaultCompressionLevel = 3;

// Message bytes read out of a blob: a view of the input, or the decompressed
// bytes the value owns. Copies and moves keep `bytes()` valid.
class MessageBytes {
 public:
  static MessageBytes borrowed(ByteView view, PayloadVersion version) { return {view, {}, false, version}; }
  static MessageBytes owned(DecompressedBytes bytes, PayloadVersion version) {
    return {{}, std::move(bytes), true, version};
  }

  ByteView bytes() const noexcept { return owns_ ? ByteView(storage_) : view_; }
  PayloadVersion version() const noexcept { return version_; }

 private:
  MessageBytes(ByteView view, DecompressedBytes storage, bool owns, PayloadVersion version)
      : view_(view), storage_(std::move(storage)), owns_(owns), version_(version) {}

  ByteView view_;
  DecompressedBytes storage_;
  bool owns_;
  PayloadVersion version_;
};

// Where a blob keeps its message: the bytes as stored, zstd frames when
// `compressed`, and the version the envelope names.
struct StoredMessage {
  ByteView data;
  bool compressed = false;
  PayloadVersion version = PayloadVersion::V0;
};

struct SerCompressed {
  // Field 1 (0x08 0x01) when compressed, then field 2 when data is not empty.
  static Bytes encode(bool compressed, ByteView data);

  // The payload parsed as SerCompressed: its data, zstd-decompressed when the
  // flag is set. A payload that does not parse is returned unchanged. A
  // decompression failure throws IoFailure. The result may borrow `payload`.
  static MessageBytes decode_lenient(ByteView payload, PayloadVersion version);
  static MessageBytes decode_lenient(const Bytes&& payload, PayloadVersion version) = delete;  // would dangle
  // The same without decompressing: a view of `payload`.
  static StoredMessage locate(ByteView payload, PayloadVersion version);
};

struct SerVersioned {
  // Field 1 when the version is not 0, then field 2 when data is not empty.
  static Bytes encode(ByteView data, std::uint32_t version);
  static Bytes encode_v0(ByteView data) { return encode(data, 0); }

  // The input parsed as SerVersioned: (data, V0 or V1), a view into `input`.
  // Input that does not parse is returned whole as Unversioned. A version of
  // 2 or more is ModelError::Decoding ("...SerVersioned.version: unkown version").
  static std::pair<ByteView, PayloadVersion> decode_lenient(ByteView input);
  static std::pair<ByteView, PayloadVersion> decode_lenient(const Bytes&& input) = delete;  // would dangle
};

struct BlobEnvelope {
  // The SerCompressed bytes of `message`, compressed at `level` (3 when
  // absent) when `compress` is set. Throws ModelError::Compression.
  static Bytes compress_payload(ByteView message, bool compress, std::optional<std::int32_t> level);

  // The whole blob in one step: compress_payload, then SerVersioned::encode
  // with `version`, written into one buffer.
  static Bytes seal(ByteView message, bool compress, std::optional<std::int32_t> level,
                    std::uint32_t version);

  // Both lenient readers in order: the message bytes and the version found.
  // The result may borrow `blob`, which must outlive it.
  static MessageBytes open(ByteView blob);
  static MessageBytes open(const Bytes&& blob) = delete;  // would dangle
  // Both lenient readers, the message left as stored (for readers that
  // decompress as they read). A view of `blob`.
  static StoredMessage locate(ByteView blob);
  static StoredMessage locate(const Bytes&& blob) = delete;  // would dangle
};

// The compressed SerCompressed form of a pass artifact (always level 3).
Bytes compress_artifact_payload(ByteView message);

}  // namespace qvm
