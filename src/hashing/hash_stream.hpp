// A byte stream for the hash encodings: Protocol Buffers primitives written
// through a small buffer into an output (a byte vector, or the hasher
// directly, so that the encoding never has to exist in memory at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "serializer/wire/bytes.hpp"
#include "serializer/wire/varint.hpp"
#include "serializer/wire/wire_type.hpp"
#include "util/interrupt.hpp"
#include "util/siphash.hpp"

namespace qvm::hashing {

// Outputs: put(bytes) and zeros(count) receive the stream in order.
struct BytesOutput {
  Bytes& out;
  void put(std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
  void zeros(std::uint64_t count) { out.resize(out.size() + count); }
};

// Zero runs reach the hasher as a count: nothing is built for them. A
// hash may stream gigabytes (dense lists as long as the highest id), so it
// is fed in chunks, polled for an interruption between them; the hasher is
// the digest's own, dropped as an interruption unwinds.
struct HasherOutput {
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  SipHasher13& hasher;
  void put(std::span<const std::uint8_t> bytes) {
    while (bytes.size() > kChunk) {
      put(bytes.first(kChunk));
      bytes = bytes.subspan(kChunk);
    }
    hasher.write(bytes);
    poll_interrupt(static_cast<std::int64_t>(bytes.size()));
  }
  void zeros(std::uint64_t count) {
    while (count != 0) {
      const std::uint64_t n = count < kChunk ? count : kChunk;
      hasher.write_zeros(n);
      poll_interrupt(static_cast<std::int64_t>(n));
      count -= n;
    }
  }
};

// Size of a field key.
constexpr std::size_t key_size(std::uint32_t field) {
  return wire::varint_size(wire::field_key(field, wire::WireType::Varint));
}
// Size of a length-delimited field holding `length` bytes.
constexpr std::size_t delimited_size(std::uint32_t field, std::size_t length) {
  return key_size(field) + wire::varint_size(length) + length;
}

template <typename Output>
class HashStream {
 public:
  explicit HashStream(Output output) : output_(output) {}
  HashStream(const HashStream&) = delete;
  HashStream& operator=(const HashStream&) = delete;
  ~HashStream() { flush(); }

  void byte(std::uint8_t b) {
    if (used_ == kBuffer) flush();
    buffer_[used_++] = b;
    ++written_;
  }
  void varint(std::uint64_t value) {
    if (kBuffer - used_ < wire::kMaxVarintBytes) flush();
    const std::uint8_t* end = wire::put_varint(buffer_ + used_, value, buffer_ + kBuffer);
    const auto n = static_cast<std::size_t>(end - (buffer_ + used_));
    used_ += n;
    written_ += n;
  }
  void raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size >= kBuffer) {
      // Long runs go to the output as they are, without a copy.
      flush();
      output_.put(std::span<const std::uint8_t>(p, size));
      written_ += size;
      return;
    }
    while (size != 0) {
      if (used_ == kBuffer) flush();
      const std::size_t n = size < kBuffer - used_ ? size : kBuffer - used_;
      std::memcpy(buffer_ + used_, p, n);
      used_ += n;
      written_ += n;
      p += n;
      size -= n;
    }
  }
  void f64(double value) {
    if (kBuffer - used_ < 8) flush();
    std::memcpy(buffer_ + used_, &value, 8);
    used_ += 8;
    written_ += 8;
  }
  // Short runs go into the buffer; long ones to the output as a count.
  void zeros(std::uint64_t count) {
    if (count <= kShortZeros) {
      if (kBuffer - used_ < count) flush();
      std::memset(buffer_ + used_, 0, count);
      used_ += count;
    } else {
      flush();
      output_.zeros(count);
    }
    written_ += count;
  }
  // Direct writing for runs of small items: claim(n) (n at most kClaimLimit)
  // returns where up to n bytes may be written; commit(end) takes them.
  static constexpr std::size_t kClaimLimit = 8192;
  std::uint8_t* claim(std::size_t n) {
    if (kBuffer - used_ < n) flush();
    return buffer_ + used_;
  }
  void commit(const std::uint8_t* end) {
    const auto n = static_cast<std::size_t>(end - (buffer_ + used_));
    used_ += n;
    written_ += n;
  }
  void key(std::uint32_t field, wire::WireType type) { varint(wire::field_key(field, type)); }
  // Key and length of a length-delimited field.
  void delimited(std::uint32_t field, std::size_t length) {
    key(field, wire::WireType::LengthDelimited);
    varint(length);
  }

  std::uint64_t written() const { return written_; }

  void flush() {
    if (used_ != 0) output_.put(std::span<const std::uint8_t>(buffer_, used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBuffer = 16384;
  static constexpr std::size_t kShortZeros = 64;
  Output output_;
  std::uint8_t buffer_[kBuffer];
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace qvm::hashing
