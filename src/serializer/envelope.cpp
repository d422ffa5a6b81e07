/*
 * Wraps message bytes in two nested layers, a version number around a compression flag with its
 * data, and unwraps them. Writers share per-layer helpers, so seal nests the compressed layer
 * inside the versioned one in a single buffer. Readers run the versioned parser, then the
 * compressed parser. Each treats input that does not parse as the bare payload of the next step.
 * locate returns only views, while open also runs zstd decompression when the flag is set.
 */
#include "serializer/envelope.hpp"

#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "serializer/zstd_stream.hpp"

namespace qvm {
namespace {

using wire::Presence;

void write_compressed_layer(wire::Writer& w, bool compressed, ByteView data) {
  w.boolean(1, compressed);
  w.bytes(2, data);
}

// Field 2 holds the SerCompressed layer as an embedded message built in place, rather than bytes
// encoded first and then copied.
void write_versioned_layer(wire::Writer& w, std::uint32_t version, bool compressed, ByteView data) {
  w.uint32(1, version);
  w.message(2, Presence::Implicit,
            [&](wire::Writer& inner) { write_compressed_layer(inner, compressed, data); });
}

struct CompressedLayer {
  bool compressed = false;
  ByteView data;
};

// Parses SerCompressed; nothing when the bytes are not such a message.
std::optional<CompressedLayer> parse_compressed_layer(ByteView payload) {
  CompressedLayer layer;
  try {
    wire::Reader r(payload, "SerCompressed");
    while (r.next()) {
      switch (r.field()) {
        case 1:
          layer.compressed = r.read_bool("compressed");
          break;
        case 2:
          layer.data = r.read_bytes("data");
          break;
        default:
          r.skip();
      }
    }
  } catch (const wire::DecodeFailure&) {
    // Any decode failure means the payload is not this layer. Missing fields otherwise leave it
    // uncompressed with empty data.
    return std::nullopt;
  }
  return layer;
}

}  // namespace

Bytes SerCompressed::encode(bool compressed, ByteView data) {
  return wire::encode_message([&](wire::Writer& w) { write_compressed_layer(w, compressed, data); });
}

Bytes SerVersioned::encode(ByteView data, std::uint32_t version) {
  return wire::encode_message([&](wire::Writer& w) {
    w.uint32(1, version);
    w.bytes(2, data);
  });
}

std::pair<ByteView, PayloadVersion> SerVersioned::decode_lenient(ByteView input) {
  std::uint32_t version = 0;
  ByteView data;
  try {
    wire::Reader r(input, "SerVersioned");
    while (r.next()) {
      switch (r.field()) {
        case 1:
          version = r.read_uint32("version");
          break;
        case 2:
          data = r.read_bytes("data");
          break;
        default:
          r.skip();
      }
    }
  } catch (const wire::DecodeFailure&) {
    // Bytes that do not parse as SerVersioned are themselves the payload, tagged Unversioned.
    // Input that parses without field 1 keeps version 0 and is read as V0.
    return {input, PayloadVersion::Unversioned};
  }
  switch (version) {
    case 0:
      return {data, PayloadVersion::V0};
    case 1:
      return {data, PayloadVersion::V1};
    default:
      // Only versions 0 and 1 are accepted; a parsed envelope naming any other version throws
      // instead of falling back.
      throw wire::decoding_error("SerVersioned", "version", "unkown version");
  }
}

StoredMessage SerCompressed::locate(ByteView payload, PayloadVersion version) {
  const std::optional<CompressedLayer> layer = parse_compressed_layer(payload);
  // A payload that is not a SerCompressed layer is taken as uncompressed message bytes.
  if (!layer) return {payload, false, version};
  return {layer->data, layer->compressed, version};
}

MessageBytes SerCompressed::decode_lenient(ByteView payload, PayloadVersion version) {
  const StoredMessage stored = locate(payload, version);
  // Uncompressed data stays a view into payload, so payload must outlive the result. Compressed
  // data is decompressed into bytes the result owns.
  if (!stored.compressed) return MessageBytes::borrowed(stored.data, version);
  return MessageBytes::owned(zstd_decompress(stored.data), version);
}

Bytes BlobEnvelope::compress_payload(ByteView message, bool compress, std::optional<std::int32_t> level) {
  if (!compress) return SerCompressed::encode(false, message);
  const CompressedFrame frame = zstd_compress_frame(message, level.value_or(kDefaultCompressionLevel));
  return SerCompressed::encode(true, frame.view());
}

Bytes BlobEnvelope::seal(ByteView message, bool compress, std::optional<std::int32_t> level,
                         std::uint32_t version) {
  // The frame is kept alive until encoding ends, since data may view it. Without compression, data
  // views message directly.
  std::optional<CompressedFrame> frame;
  if (compress) frame = zstd_compress_frame(message, level.value_or(kDefaultCompressionLevel));
  const ByteView data = frame ? frame->view() : message;
  return wire::encode_message([&](wire::Writer& w) { write_versioned_layer(w, version, compress, data); });
}

MessageBytes BlobEnvelope::open(ByteView blob) {
  const auto [payload, version] = SerVersioned::decode_lenient(blob);
  return SerCompressed::decode_lenient(payload, version);
}

StoredMessage BlobEnvelope::locate(ByteView blob) {
  const auto [payload, version] = SerVersioned::decode_lenient(blob);
  return SerCompressed::locate(payload, version);
}

Bytes compress_artifact_payload(ByteView message) {
  return BlobEnvelope::compress_payload(message, true, kDefaultCompressionLevel);
}

}  // namespace qvm
