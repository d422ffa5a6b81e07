#include "serializer/stored_message_stream.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_findDecompressedSize
#include <zstd.h>

#include "serializer/envelope.hpp"

namespace qvm {
namespace {

// The content size the frames in `data` declare together, when every frame
// declares one (frames written here always do) and the data are frames
// throughout; nothing otherwise.
std::optional<std::uint64_t> declared_content_size(ByteView data) {
  const unsigned long long size = ZSTD_findDecompressedSize(data.data(), data.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  return size;
}

// The content of the frames in `data`, counted as it decompresses (the
// stream polls), with the failures of reading it.
std::uint64_t counted_content_size(ByteView data) {
  ZstdFrameReader frames(data);
  wire::ByteStream in(frames);
  in.drain();
  return in.offset();
}

}  // namespace

StoredMessageStream::StoredMessageStream(ByteView blob, Length length) {
  const StoredMessage stored = BlobEnvelope::locate(blob);
  if (!stored.compressed) {
    length_ = stored.data.size();
    in_.emplace(stored.data);
    return;
  }
  if (length == Length::Known) {
    // Counted before the stream's own reader takes the thread's decompressor.
    const std::optional<std::uint64_t> declared = declared_content_size(stored.data);
    length_ = declared ? *declared : counted_content_size(stored.data);
  }
  frames_.emplace(stored.data);
  in_.emplace(*frames_);
}

}  // namespace qvm
