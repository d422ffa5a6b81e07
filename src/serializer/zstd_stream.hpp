// zstd compression and decompression of whole payloads through the streaming
// API, with one reusable context per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "serializer/wire/bytes.hpp"

namespace qvm {

// A compressed frame in a buffer sized for the worst case but never
// initialised beyond the frame: pages past the frame are never touched.
class CompressedFrame {
 public:
  CompressedFrame(std::unique_ptr<std::uint8_t[]> storage, std::size_t size)
      : storage_(std::move(storage)), size_(size) {}
  ByteView view() const noexcept { return {storage_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t size_;
};

// One zstd frame of `message` at `level` (passed to zstd unchanged), without
// dictionary. Throws ModelError::Compression with zstd's error text.
CompressedFrame zstd_compress_frame(ByteView message, int level);
inline Bytes zstd_compress(ByteView message, int level) {
  return to_bytes(zstd_compress_frame(message, level).view());
}

// The concatenated contents of the zstd frames in `data`. Throws IoFailure:
// "incomplete frame" when the data is empty or ends inside a frame, zstd's
// error name when zstd rejects the data. Output grows with the bytes actually
// produced; a frame's declared size is trusted only up to a bound.
Bytes zstd_decompress(ByteView data);

}  // namespace qvm
