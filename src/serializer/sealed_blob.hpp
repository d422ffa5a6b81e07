// Blobs whose message is streamed rather than held: the envelope of
// envelope.hpp around the message that a message body (see wire/writer.hpp)
// writes. Compressed, the message goes through the compressor piece by
// piece, so a blob needs memory for its frame, not for the message;
// uncompressed, the message is written once, in place, inside the blob.
//
// A blob is sealed under the lock of the object it stores and copied to its
// final place (a Python bytes object) after the lock is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "serializer/chunked_bytes.hpp"
#include "serializer/envelope.hpp"
#include "serializer/wire/byte_sink.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/wire/writer.hpp"
#include "serializer/zstd_stream.hpp"

namespace qvm {

class SealedBlob {
 public:
  // An uncompressed blob, whole.
  static SealedBlob whole(Bytes blob) { return SealedBlob(std::move(blob), ChunkedBytes()); }
  // The envelope of `version` around a compressed frame.
  static SealedBlob around_frame(std::uint32_t version, ChunkedBytes frame);

  std::size_t size() const noexcept { return head_.size() + frame_.size(); }
  // Copies the blob to `out` (size() bytes), releasing its parts as they are
  // copied; the value is empty afterwards.
  void move_to(std::uint8_t* out) &&;
  Bytes take_bytes() &&;

 private:
  SealedBlob(Bytes head, ChunkedBytes frame) : head_(std::move(head)), frame_(std::move(frame)) {}

  Bytes head_;  // the whole blob, or the envelope's keys and lengths before the frame
  ChunkedBytes frame_;
};

// Messages up to this size are built whole and compressed in one call, as
// blobs always were. zstd's streaming compressor matches within a ring
// buffer and may choose other matches than its one-shot call once a
// message outgrows the window, so streaming only the larger messages keeps
// the frames of ordinary models byte for byte; the frames of larger
// messages hold the same content, and for messages made mostly of zero runs
// (dense lists) they come out the same as well.
inline constexpr std::size_t kWholeMessageLimit = 32 * 1024 * 1024;

// The blob of the message that `body` writes: compressed at `level` (3 when
// absent) when `compress` is set, in the envelope of `version`. Up to
// kWholeMessageLimit the same bytes as BlobEnvelope::seal of the message.
// A larger message streams into the compressor through `wrap(sink)`, a sink
// that passes every byte on to `sink` (polled_seal.hpp wraps it to count the
// work). Throws ModelError::Compression.
template <typename Body, typename WrapSink>
SealedBlob seal_message(Body&& body, bool compress, std::optional<std::int32_t> level, std::uint32_t version,
                        WrapSink&& wrap) {
  using wire::Presence;
  using wire::Writer;
  if (!compress) {
    return SealedBlob::whole(wire::encode_message([&](Writer& w) {
      w.uint32(1, version);
      w.message(2, Presence::Implicit, [&](Writer& layer) { layer.message(2, Presence::Implicit, body); });
    }));
  }
  const int zstd_level = level.value_or(kDefaultCompressionLevel);
  wire::MessageLayout layout = wire::measure_message(body);
  if (layout.size <= kWholeMessageLimit) {
    const Bytes message = wire::write_message(body, std::move(layout));
    return SealedBlob::around_frame(version, zstd_compress_frame(message, zstd_level).into_chunks());
  }
  ZstdFrameWriter frame(zstd_level, layout.size);
  auto&& sink = wrap(frame);
  wire::stream_message(body, std::move(layout), sink);
  return SealedBlob::around_frame(version, frame.finish());
}

template <typename Body>
SealedBlob seal_message(Body&& body, bool compress, std::optional<std::int32_t> level, std::uint32_t version) {
  return seal_message(std::forward<Body>(body), compress, level, version,
                      [](wire::ByteSink& sink) -> wire::ByteSink& { return sink; });
}

}  // namespace qvm
