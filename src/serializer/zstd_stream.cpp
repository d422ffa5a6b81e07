#include "serializer/zstd_stream.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader (one-pass decoding, declared sizes), ZSTD_isFrame
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "serializer/io_failure.hpp"
#include "util/available_memory.hpp"

namespace qvm {
namespace {

struct CCtxDeleter {
  void operator()(ZSTD_CCtx* ctx) const noexcept { ZSTD_freeCCtx(ctx); }
};
struct DCtxDeleter {
  void operator()(ZSTD_DCtx* ctx) const noexcept { ZSTD_freeDCtx(ctx); }
};

constexpr std::size_t kMinDecompressStep = 64 * 1024;
// A frame may declare any content size; an initial buffer follows the
// declaration only up to this many times the compressed size (or 1 MiB).
constexpr std::size_t kTrustedRatio = 64;
constexpr std::size_t kTrustedFloor = 1024 * 1024;

[[noreturn]] void compression_failed(std::size_t code) {
  throw ModelError(ErrorKind::Compression, ZSTD_getErrorName(code));
}

// One context of each kind per thread, reused across calls. A context that
// grew large (high levels, big windows) is freed after its call, so one such
// call does not pin that memory for the thread's lifetime.
constexpr std::size_t kKeptContextBytes = 16 * 1024 * 1024;

thread_local std::unique_ptr<ZSTD_CCtx, CCtxDeleter> t_compressor;
thread_local bool t_compressor_streaming = false;  // a ZstdFrameWriter holds it
thread_local std::unique_ptr<ZSTD_DCtx, DCtxDeleter> t_decompressor;
thread_local bool t_decompressor_streaming = false;  // a ZstdFrameReader holds it

ZSTD_CCtx* thread_compressor() {
  if (t_compressor_streaming) internal_fault("zstd: the thread's compressor is in use by a frame writer");
  if (!t_compressor) {
    t_compressor.reset(ZSTD_createCCtx());
    if (!t_compressor) throw std::bad_alloc();
  }
  return t_compressor.get();
}

ZSTD_DCtx* thread_decompressor() {
  if (t_decompressor_streaming) internal_fault("zstd: the thread's decompressor is in use by a frame reader");
  if (!t_decompressor) {
    t_decompressor.reset(ZSTD_createDCtx());
    if (!t_decompressor) throw std::bad_alloc();
  }
  return t_decompressor.get();
}

// Runs at the end of every call, failed ones included.
struct TrimContexts {
  ~TrimContexts() {
    if (t_compressor && ZSTD_sizeof_CCtx(t_compressor.get()) > kKeptContextBytes) t_compressor.reset();
    if (t_decompressor && ZSTD_sizeof_DCtx(t_decompressor.get()) > kKeptContextBytes) t_decompressor.reset();
  }
};

// What HeldZstdContext needs of each kind of context.
template <typename ZstdContext>
struct ContextKind;
template <>
struct ContextKind<ZSTD_CCtx> {
  static ZSTD_CCtx* create() { return ZSTD_createCCtx(); }
  static void free(ZSTD_CCtx* ctx) { ZSTD_freeCCtx(ctx); }
  static ZSTD_CCtx* of_thread() { return thread_compressor(); }
  static bool& streaming() { return t_compressor_streaming; }
};
template <>
struct ContextKind<ZSTD_DCtx> {
  static ZSTD_DCtx* create() { return ZSTD_createDCtx(); }
  static void free(ZSTD_DCtx* ctx) { ZSTD_freeDCtx(ctx); }
  static ZSTD_DCtx* of_thread() { return thread_decompressor(); }
  static bool& streaming() { return t_decompressor_streaming; }
};

std::size_t initial_output_capacity(ByteView data) {
  const std::size_t trusted = std::max(kTrustedFloor, data.size() * kTrustedRatio);
  const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) {
    return std::max(kMinDecompressStep, data.size() * 4);
  }
  // An empty first frame may be followed by more frames.
  return std::max<std::size_t>(std::min<unsigned long long>(declared, trusted), 1);
}

}  // namespace

void DeclaredSizeCheck::start(ByteView rest) {
  declared_ = kUndeclared;
  given_ = 0;
  ZSTD_frameHeader header;
  const std::size_t header_status = ZSTD_getFrameHeader(&header, rest.data(), rest.size());
  if (header_status == 0) {
    if (header.frameType == ZSTD_frame && header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN) {
      declared_ = header.frameContentSize;
    }
    return;
  }
  // The header reader knows only the current format; frames of the older
  // formats that zstd still decodes declare their size in headers of their
  // own, which the content-size query reads (a size of 0 there means none).
  if (ZSTD_isError(header_status) && ZSTD_isFrame(rest.data(), rest.size()) != 0) {
    const unsigned long long legacy = ZSTD_getFrameContentSize(rest.data(), rest.size());
    if (legacy != ZSTD_CONTENTSIZE_UNKNOWN && legacy != ZSTD_CONTENTSIZE_ERROR) declared_ = legacy;
  }
  // Otherwise zstd names the fault.
}

void DeclaredSizeCheck::end() const {
  if (declared_ != kUndeclared && given_ != declared_) {
    throw IoFailure(ZSTD_getErrorString(ZSTD_error_corruption_detected));
  }
}

template <typename ZstdContext>
HeldZstdContext<ZstdContext>::HeldZstdContext() {
  using Kind = ContextKind<ZstdContext>;
  if (Kind::streaming()) {
    ctx_ = Kind::create();
    if (ctx_ == nullptr) throw std::bad_alloc();
    owned_ = true;
    return;
  }
  ctx_ = Kind::of_thread();
  Kind::streaming() = true;
}

template <typename ZstdContext>
HeldZstdContext<ZstdContext>::~HeldZstdContext() {
  if (owned_) {
    ContextKind<ZstdContext>::free(ctx_);
    return;
  }
  ContextKind<ZstdContext>::streaming() = false;
  const TrimContexts trim;
}

template class HeldZstdContext<ZSTD_CCtx>;
template class HeldZstdContext<ZSTD_DCtx>;

CompressedFrame zstd_compress_frame(ByteView message, int level) {
  const TrimContexts trim;
  ZSTD_CCtx* ctx = thread_compressor();
  std::size_t code = ZSTD_CCtx_reset(ctx, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(code)) compression_failed(code);
  code = ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(code)) compression_failed(code);

  // With room for the worst case the whole message compresses in one call.
  const std::size_t capacity = ZSTD_compressBound(message.size());
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
  ZSTD_outBuffer chunk{out.get(), capacity, 0};
  ZSTD_inBuffer in{message.data(), message.size(), 0};
  for (;;) {
    const std::size_t remaining = ZSTD_compressStream2(ctx, &chunk, &in, ZSTD_e_end);
    if (ZSTD_isError(remaining)) compression_failed(remaining);
    if (remaining == 0) break;
    if (chunk.pos == chunk.size)
      throw ModelError(ErrorKind::Compression, ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall));
  }
  return CompressedFrame(std::move(out), chunk.pos);
}

ZstdFrameWriter::ZstdFrameWriter(int level, std::uint64_t content_size) {
  std::size_t code = ZSTD_CCtx_reset(ctx_.get(), ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(code)) compression_failed(code);
  code = ZSTD_CCtx_setParameter(ctx_.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(code)) compression_failed(code);
  code = ZSTD_CCtx_setPledgedSrcSize(ctx_.get(), content_size);
  if (ZSTD_isError(code)) compression_failed(code);
}

void ZstdFrameWriter::put(ByteView bytes) {
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  while (in.pos < in.size) {
    const std::span<std::uint8_t> room = frame_.room();
    ZSTD_outBuffer out{room.data(), room.size(), 0};
    const std::size_t code = ZSTD_compressStream2(ctx_.get(), &out, &in, ZSTD_e_continue);
    frame_.commit(out.pos);
    if (ZSTD_isError(code)) compression_failed(code);
  }
}

ChunkedBytes ZstdFrameWriter::finish() {
  ZSTD_inBuffer in{nullptr, 0, 0};
  for (;;) {
    const std::span<std::uint8_t> room = frame_.room();
    ZSTD_outBuffer out{room.data(), room.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(ctx_.get(), &out, &in, ZSTD_e_end);
    frame_.commit(out.pos);
    if (ZSTD_isError(remaining)) compression_failed(remaining);
    if (remaining == 0) break;
  }
  return std::move(frame_);
}

ZstdFrameReader::ZstdFrameReader(ByteView data) : data_(data) {
  if (data.empty()) throw IoFailure("incomplete frame");
  const std::size_t reset = ZSTD_DCtx_reset(ctx_.get(), ZSTD_reset_session_only);
  if (ZSTD_isError(reset)) throw IoFailure(ZSTD_getErrorName(reset));
  whole_size_ = initial_output_capacity(data);
}

// zstd decodes a frame in one pass, straight into the output, when at the
// frame's start the room offered holds its declared content and the whole
// frame is present; its failures then depend on that room.
bool ZstdFrameReader::one_pass(std::size_t room) const {
  const ByteView rest = data_.subspan(consumed_);
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, rest.data(), rest.size()) != 0) return false;
  if (header.frameType == ZSTD_skippableFrame || header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) return false;
  if (room < header.frameContentSize) return false;
  const std::size_t frame_size = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
  return !ZSTD_isError(frame_size) && frame_size <= rest.size();
}

std::size_t ZstdFrameReader::hand_out(std::span<std::uint8_t> room) {
  const std::size_t count = std::min(room.size(), one_pass_.size() - handed_);
  std::memcpy(room.data(), one_pass_.data() + handed_, count);
  handed_ += count;
  if (handed_ == one_pass_.size()) {
    one_pass_ = DecompressedBytes();
    handed_ = 0;
  }
  return count;
}

std::size_t ZstdFrameReader::read(std::span<std::uint8_t> room) {
  if (handed_ != one_pass_.size()) return hand_out(room);
  if (finished_) return 0;
  ZSTD_inBuffer in{data_.data(), data_.size(), consumed_};
  for (;;) {
    if (at_frame_start_) size_check_.start(data_.subspan(consumed_));
    // The room zstd_decompress's buffer would offer now; never more.
    if (whole_written_ == whole_size_) whole_size_ += std::max<std::uint64_t>(kMinDecompressStep, whole_size_);
    const std::uint64_t whole_room = whole_size_ - whole_written_;
    std::span<std::uint8_t> out = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), whole_room)));
    const bool into_one_pass = at_frame_start_ && one_pass(static_cast<std::size_t>(whole_room));
    if (into_one_pass) {
      refuse_beyond_memory(static_cast<std::size_t>(whole_room));
      one_pass_.resize(static_cast<std::size_t>(whole_room));
      out = one_pass_;
    }
    ZSTD_outBuffer chunk{out.data(), out.size(), 0};
    const std::size_t consumed_before = in.pos;
    const std::size_t hint = ZSTD_decompressStream(ctx_.get(), &chunk, &in);
    consumed_ = in.pos;
    whole_written_ += chunk.pos;
    if (into_one_pass) one_pass_.resize(chunk.pos);
    const bool progressed = in.pos != consumed_before || chunk.pos != 0;
    if (ZSTD_isError(hint)) throw IoFailure(ZSTD_getErrorName(hint));
    size_check_.count(chunk.pos);
    at_frame_start_ = hint == 0;
    if (at_frame_start_) size_check_.end();
    const bool input_done = in.pos == in.size;
    // With room left for output, a call stops only at a frame's end or when it
    // needs more input; used-up input inside a frame means the frame is cut.
    const bool room_left = chunk.pos < chunk.size;
    if (hint != 0 && room_left && (input_done || !progressed)) throw IoFailure("incomplete frame");
    if (hint == 0 && input_done) finished_ = true;  // last frame complete and flushed
    if (chunk.pos != 0) return into_one_pass ? hand_out(room) : chunk.pos;
    if (finished_) return 0;
  }
}

DecompressedBytes zstd_decompress(ByteView data) {
  if (data.empty()) throw IoFailure("incomplete frame");
  const TrimContexts trim;
  ZSTD_DCtx* ctx = thread_decompressor();
  const std::size_t reset = ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
  if (ZSTD_isError(reset)) throw IoFailure(ZSTD_getErrorName(reset));

  // The output grows as zstd fills it: growth the memory cannot hold is
  // refused before it is taken.
  const std::size_t initial = initial_output_capacity(data);
  refuse_beyond_memory(initial);
  DecompressedBytes out(initial);
  std::size_t written = 0;
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  DeclaredSizeCheck declared;
  declared.start(data);
  for (;;) {
    if (written == out.size()) {
      const std::size_t grown = out.size() + std::max(kMinDecompressStep, out.size());
      refuse_beyond_memory(grown);
      out.resize(grown);
    }
    ZSTD_outBuffer chunk{out.data(), out.size(), written};
    const std::size_t consumed_before = in.pos;
    const std::size_t hint = ZSTD_decompressStream(ctx, &chunk, &in);
    const bool progressed = in.pos != consumed_before || chunk.pos != written;
    const std::size_t given = chunk.pos - written;
    written = chunk.pos;
    if (ZSTD_isError(hint)) throw IoFailure(ZSTD_getErrorName(hint));
    declared.count(given);
    if (hint == 0) {
      declared.end();
      declared.start(data.subspan(in.pos));
    }
    const bool input_done = in.pos == in.size;
    if (hint == 0 && input_done) break;  // last frame complete and flushed
    // With room left for output, a call stops only at a frame's end or when it
    // needs more input; used-up input inside a frame means the frame is cut.
    const bool room_left = chunk.pos < chunk.size;
    if (hint != 0 && room_left && (input_done || !progressed)) throw IoFailure("incomplete frame");
  }
  out.resize(written);
  return out;
}

}  // namespace qvm
