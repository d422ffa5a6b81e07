#include "serializer/wire/byte_stream.hpp"

#include <algorithm>
#include <cstring>

#include "error/internal_fault.hpp"
#include "util/interrupt.hpp"

namespace qvm::wire {
namespace {

// Large enough that a call into the source is rare, small enough to stay in
// the processor's cache while it is read.
constexpr std::size_t kWindowBytes = 256 * 1024;
// A view is read in slices of this size, so that its reading counts its
// work as a source's does.
constexpr std::size_t kViewSliceBytes = 1024 * 1024;

}  // namespace

ByteStream::ByteStream(ByteView whole) noexcept
    : window_(whole.data()),
      pos_(whole.data()),
      end_(whole.data() + std::min(whole.size(), kViewSliceBytes)),
      view_end_(whole.data() + whole.size()) {}

ByteStream::ByteStream(ByteSource& source)
    : source_(&source), buffer_(new std::uint8_t[kWindowBytes]), window_(buffer_.get()), pos_(window_),
      end_(window_) {}

bool ByteStream::refill() {
  if (ended_) return false;
  if (source_ == nullptr) return uncover_slice();
  const std::size_t kept = available();
  if (kept > kMaxKept) internal_fault("byte stream: too many unread bytes kept across a refill");
  std::uint8_t* const front = buffer_.get();
  base_ += static_cast<std::uint64_t>(pos_ - window_);
  std::memmove(front, pos_, kept);
  pos_ = front;
  end_ = front + kept;
  const std::size_t produced = source_->read({front + kept, kWindowBytes - kept});
  if (produced == 0) {
    ended_ = true;
    return false;
  }
  end_ += produced;
  poll_interrupt(static_cast<std::int64_t>(produced));
  return true;
}

bool ByteStream::uncover_slice() {
  const auto left = static_cast<std::size_t>(view_end_ - end_);
  if (left == 0) {
    ended_ = true;
    return false;
  }
  const std::size_t slice = std::min(left, kViewSliceBytes);
  end_ += slice;
  poll_interrupt(static_cast<std::int64_t>(slice));
  return true;
}

std::size_t ByteStream::want(std::size_t count) {
  while (available() < count && refill()) {
  }
  return std::min(available(), count);
}

void ByteStream::skip(std::uint64_t count) {
  for (;;) {
    const std::uint64_t here = std::min<std::uint64_t>(count, available());
    pos_ += here;
    count -= here;
    if (count == 0) return;
    if (!refill()) throw StreamCut{};
  }
}

void ByteStream::drain() {
  pos_ = end_;
  while (refill()) pos_ = end_;
}

}  // namespace qvm::wire
