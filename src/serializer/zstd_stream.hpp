// zstd compression and decompression of whole payloads through the streaming
// API, with one reusable context per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "serializer/chunked_bytes.hpp"
#include "serializer/wire/byte_sink.hpp"
#include "serializer/wire/byte_source.hpp"
#include "serializer/wire/bytes.hpp"
#include "util/default_init_allocator.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace qvm {

// A compressed frame in a buffer sized for the worst case but never
// initialised beyond the frame: pages past the frame are never touched.
class CompressedFrame {
 public:
  CompressedFrame(std::unique_ptr<std::uint8_t[]> storage, std::size_t size)
      : storage_(std::move(storage)), size_(size) {}
  ByteView view() const noexcept { return {storage_.get(), size_}; }
  // The frame as chunked bytes, without a copy.
  ChunkedBytes into_chunks() && { return ChunkedBytes::adopt(std::move(storage_), size_); }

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

// The thread's zstd context of one kind (ZSTD_CCtx_s or ZSTD_DCtx_s) held
// by a streaming writer or reader for its lifetime: a context of its own
// when the thread's is in use.
template <typename ZstdContext>
class HeldZstdContext {
 public:
  HeldZstdContext();
  HeldZstdContext(const HeldZstdContext&) = delete;
  HeldZstdContext& operator=(const HeldZstdContext&) = delete;
  ~HeldZstdContext();
  ZstdContext* get() const noexcept { return ctx_; }

 private:
  ZstdContext* ctx_ = nullptr;
  bool owned_ = false;
};

// One zstd frame written piece by piece, for messages that are never held
// whole: the message streams in, the frame collects in chunks. With the
// content size declared up front the frame carries the same header and
// parameters as zstd_compress_frame of the whole message. Every zstd
// failure throws ModelError::Compression with zstd's error text.
class ZstdFrameWriter final : public wire::ByteSink {
 public:
  // `level` is passed to zstd unchanged; exactly `content_size` bytes must
  // follow before finish().
  ZstdFrameWriter(int level, std::uint64_t content_size);

  void put(ByteView bytes) override;
  // Ends the frame and hands it over; the writer takes no more bytes.
  ChunkedBytes finish();

 private:
  // The thread's compressor for the writer's lifetime.
  using Context = HeldZstdContext<ZSTD_CCtx_s>;

  Context ctx_;
  ChunkedBytes frame_;
};

// Decompressed bytes: room is never cleared before zstd writes into it.
using DecompressedBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// A frame's declared content size against the content it gives. zstd holds
// the two against each other only at a last block that holds bytes, and not
// at all in frames of its older formats (which it still reads): a frame that
// ends with an empty block after more or less than it declared would pass.
// The readers check each frame as it ends, whatever its format.
class DeclaredSizeCheck {
 public:
  // At a frame's start; `rest` is the data from there on.
  void start(ByteView rest);
  void count(std::uint64_t given) noexcept { given_ += given; }
  // At the frame's end: IoFailure "Data corruption detected" (zstd's name
  // for it) when the frame declared a size other than its content's.
  void end() const;

 private:
  static constexpr std::uint64_t kUndeclared = ~std::uint64_t{0};
  std::uint64_t declared_ = kUndeclared;
  std::uint64_t given_ = 0;
};

// The concatenated contents of the zstd frames in `data`, read piece by
// piece, accepted and refused exactly as by zstd_decompress, with the same
// failures: zstd is offered the room that zstd_decompress's buffer would
// offer (or less), and a frame that zstd would decode in one pass there is
// decoded so, into a buffer of that room (at most the frame's declared size
// for the first frame, which zstd_decompress trusts only up to a bound).
// Throws IoFailure; a failure shows at the piece where zstd finds it.
class ZstdFrameReader final : public wire::ByteSource {
 public:
  // `data` must outlive the reader.
  explicit ZstdFrameReader(ByteView data);

  std::size_t read(std::span<std::uint8_t> room) override;

 private:
  // The thread's decompressor for the reader's lifetime.
  using Context = HeldZstdContext<ZSTD_DCtx_s>;

  bool one_pass(std::size_t room) const;
  std::size_t hand_out(std::span<std::uint8_t> room);

  ByteView data_;
  std::size_t consumed_ = 0;
  bool finished_ = false;
  bool at_frame_start_ = true;
  // zstd_decompress's buffer: its size and the bytes written into it.
  std::uint64_t whole_size_ = 0;
  std::uint64_t whole_written_ = 0;
  // A frame decoded in one pass, handed out in pieces.
  DecompressedBytes one_pass_;
  std::size_t handed_ = 0;
  DeclaredSizeCheck size_check_;
  Context ctx_;
};

// The concatenated contents of the zstd frames in `data`. Throws IoFailure:
// "incomplete frame" when the data is empty or ends inside a frame, zstd's
// error name when zstd rejects the data, "Data corruption detected" also for
// a frame whose content differs from the size it declares. Output grows with
// the bytes actually produced; a frame's declared size is trusted only up to
// a bound. Output that would outgrow the memory the system can still give is
// refused with std::bad_alloc (util/available_memory.hpp).
DecompressedBytes zstd_decompress(ByteView data);

}  // namespace qvm
