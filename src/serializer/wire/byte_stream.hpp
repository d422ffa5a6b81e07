// Message bytes read front to back through a window: a view, uncovered a
// slice at a time, or a window that a ByteSource fills again as it is used
// up, so that a reader never needs the message whole (a source may still
// hold much of it: ZstdFrameReader holds a frame that zstd decodes in one
// pass). The unread bytes of a window move to its front when it is filled
// again; readers keep only a few (a varint, a double) across a refill.
//
// Reading a long message takes seconds (dense lists of a far id are
// gigabytes of zeros): each refill counts the bytes it brings as work done
// (util/interrupt.hpp) and may throw Interrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "serializer/wire/byte_source.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::wire {

// The stream ended before bytes that a message's own lengths promised.
struct StreamCut {};

class ByteStream {
 public:
  explicit ByteStream(ByteView whole) noexcept;
  explicit ByteStream(ByteSource& source);
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The unread bytes of the window.
  const std::uint8_t* pos() const noexcept { return pos_; }
  const std::uint8_t* end() const noexcept { return end_; }
  std::size_t available() const noexcept { return static_cast<std::size_t>(end_ - pos_); }
  void advance(std::size_t count) noexcept { pos_ += count; }
  void set_pos(const std::uint8_t* pos) noexcept { pos_ = pos; }
  // Bytes read before pos(), counted from the start of the message.
  std::uint64_t offset() const noexcept { return base_ + static_cast<std::uint64_t>(pos_ - window_); }

  // At least `count` unread bytes in the window (count at most kMaxKept),
  // fewer only where the message ends; returns how many there are.
  std::size_t want(std::size_t count);
  // An unread byte at least; false at the end of the message.
  bool more() { return pos_ != end_ || refill(); }
  // Passes over `count` bytes; StreamCut when the message ends first.
  void skip(std::uint64_t count);
  // Reads the rest of the message, so that a source failure still shows.
  void drain();

  static constexpr std::size_t kMaxKept = 16;

 private:
  // Moves the unread bytes to the front and appends more; false when the
  // source has no more.
  bool refill();
  // The next slice of a view joins the window; false at its end.
  bool uncover_slice();

  ByteSource* source_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;
  const std::uint8_t* window_;  // the start of the window
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  const std::uint8_t* view_end_ = nullptr;  // a view: the end of its bytes
  std::uint64_t base_ = 0;  // offset of window_
  bool ended_ = false;
};

}  // namespace qvm::wire
