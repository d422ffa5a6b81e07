/*
 * Writes a message in two passes. The sizing pass only adds to total_ and records the length of
 * each list whose length must be counted. The writing pass takes those lengths back in the same
 * order through take_length and emits bytes into a staging buffer that flush hands to a ByteSink.
 * Any difference between the passes ends in internal_fault: finish checks the total size and that
 * every recorded length was used, and check_nested compares each nested length with the bytes
 * actually written. Where sink_ is null, running out of room is an overrun.
 */
#include "serializer/wire/writer.hpp"

#include <algorithm>
#include <cstring>

#include "error/internal_fault.hpp"

namespace qvm::wire {

// A writing pass: sizing_ is false, staging_ owns kStaging bytes, and lengths_ holds the sizing
// pass's lengths, taken in order.
Writer::Writer(ByteSink& sink, std::vector<std::size_t> lengths)
    : sizing_(false), sink_(&sink), staging_(new std::uint8_t[kStaging]), lengths_(std::move(lengths)) {
  begin_ = staging_.get();
  pos_ = begin_;
  end_ = begin_ + kStaging;
}

void Writer::overrun() {
  internal_fault("message writer: the writing pass emits more than the sizing pass counted");
}

void Writer::unordered_entries() {
  internal_fault("message writer: the entries of a dense list are not ascending within its length");
}

void Writer::flush() {
  if (sink_ == nullptr) return;
  const auto used = static_cast<std::size_t>(pos_ - begin_);
  if (used != 0) sink_->put(ByteView(begin_, used));
  // flushed_ counts bytes already handed to the sink, while pos_ returns to the start of the
  // staging buffer.
  flushed_ += used;
  pos_ = begin_;
}

void Writer::put_raw_spilled(const void* data, std::size_t size) {
  if (sink_ == nullptr) overrun();
  flush();
  // After the flush the buffer is empty, so anything under half its size is copied; longer data
  // skips the copy.
  if (size >= kStaging / 2) {  // long runs go to the sink as they are
    sink_->put(ByteView(static_cast<const std::uint8_t*>(data), size));
    flushed_ += size;
    return;
  }
  std::memcpy(pos_, data, size);
  pos_ += size;
}

// Zeros go into staging when they fit the room or, after a flush, under half of it; longer runs go
// to the sink as a count and never pass through staging.
void Writer::put_zeros(std::uint64_t count) {
  if (count <= room()) {
    std::memset(pos_, 0, static_cast<std::size_t>(count));
    pos_ += count;
    return;
  }
  if (sink_ == nullptr) overrun();
  flush();
  if (count < kStaging / 2) {
    std::memset(pos_, 0, static_cast<std::size_t>(count));
    pos_ += count;
    return;
  }
  sink_->put_zeros(count);
  flushed_ += count;
}

void Writer::check_nested(std::uint64_t start, std::size_t length) const {
  if (offset() - start != length) {
    internal_fault("message writer: a nested message differs between the sizing and writing pass");
  }
}

void Writer::finish(std::uint64_t size) {
  // Both the byte count and the number of recorded lengths used must match the sizing pass.
  if (offset() != size || next_length_ != lengths_.size()) {
    internal_fault("message writer: the writing pass differs from the sizing pass");
  }
  flush();
}

void Writer::bytes(std::uint32_t field, ByteView data, Presence presence) {
  if (data.empty() && presence == Presence::Implicit) return;
  if (!open_known_length(field, data.size())) return;
  put_raw(data.data(), data.size());
}

void Writer::repeated_string(std::uint32_t field, std::span<const std::string> texts) {
  for (const std::string& text : texts) string(field, text, Presence::Explicit);
}

void Writer::repeated_bytes(std::uint32_t field, std::span<const Bytes> elements) {
  for (const Bytes& element : elements) bytes(field, element, Presence::Explicit);
}

template <typename T, typename ToWire>
void Writer::packed_varints(std::uint32_t field, std::span<const T> values, ToWire to_wire) {
  if (values.empty()) return;
  // Only here must the length be counted value by value: values {1, 300} give 1 + 2 = 3 bytes, and
  // total_ adds the key, the one-byte length varint and those 3.
  if (sizing_) {
    std::size_t length = 0;
    for (const T& value : values) length += varint_size(to_wire(value));
    record_length(length);
    total_ += key_size(field) + varint_size(length) + length;
    return;
  }
  // The writing pass must take lengths in the same order the sizing pass recorded them.
  const std::size_t length = take_length();
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(length);
  const std::uint64_t start = offset();
  if (sink_ == nullptr) {
    // One buffer: the whole list fits, each varint is stored as one word.
    need(length);
    std::uint8_t* const list_end = pos_ + length;
    for (const T& value : values) {
      // Where eight bytes of room remain, a whole word is stored and its extra bytes are
      // overwritten later; nearer list_end the byte path is used, and nullptr means the values
      // need more bytes than were counted.
      std::uint8_t* next = put_varint(pos_, to_wire(value), list_end);
      if (next == nullptr) overrun();
      pos_ = next;
    }
  } else {
    for (const T& value : values) put_varint_raw(to_wire(value));
  }
  check_nested(start, length);
}

void Writer::packed_uint32(std::uint32_t field, std::span<const std::uint32_t> values) {
  packed_varints(field, values, [](std::uint32_t v) { return static_cast<std::uint64_t>(v); });
}

void Writer::packed_uint64(std::uint32_t field, std::span<const std::uint64_t> values) {
  packed_varints(field, values, [](std::uint64_t v) { return v; });
}

void Writer::packed_int64(std::uint32_t field, std::span<const std::int64_t> values) {
  packed_varints(field, values, [](std::int64_t v) { return static_cast<std::uint64_t>(v); });
}

void Writer::packed_uint32_ranges(std::uint32_t field, std::span<const ValueRange> ranges) {
  // The length comes from the ranges alone, so both passes compute it the same way and no slot is
  // recorded.
  const std::size_t length = varint_bytes_of(ranges);
  if (length == 0) return;
  if (!open_known_length(field, length)) return;
  const std::uint64_t start = offset();
  for (const ValueRange& range : ranges) {
    for (std::uint64_t value = range.first; value < range.end; ++value) put_varint_raw(value);
  }
  check_nested(start, length);
}

void Writer::packed_bool(std::uint32_t field, std::span<const std::uint8_t> values) {
  // Every bool is one byte, so the length is known without a recorded slot.
  if (values.empty()) return;
  if (!open_known_length(field, values.size())) return;
  // Each run fills only the room left after need(1), so long lists go out in staging-sized pieces.
  for (std::size_t i = 0; i < values.size();) {
    need(1);
    const std::size_t run_end = std::min(values.size(), i + room());
    for (; i < run_end; ++i) *pos_++ = values[i] != 0 ? 1 : 0;
  }
}

void Writer::packed_bool(std::uint32_t field, const std::vector<bool>& values) {
  if (values.empty()) return;
  if (!open_known_length(field, values.size())) return;
  for (std::size_t i = 0; i < values.size();) {
    need(1);
    const std::size_t run_end = std::min(values.size(), i + room());
    for (; i < run_end; ++i) *pos_++ = values[i] ? 1 : 0;
  }
}

// With n = 5 and true_at {1, 3}, this writes 00 01 00 01 00; a repeated or descending index, or
// one at or past n, is an internal fault.
void Writer::packed_bool_at(std::uint32_t field, std::uint64_t n, std::span<const std::uint32_t> true_at) {
  if (n == 0) return;
  if (!open_known_length(field, n)) return;
  const std::uint64_t start = offset();
  std::uint64_t next = 0;
  for (const std::uint32_t index : true_at) {
    if (index < next || index >= n) unordered_entries();
    put_zeros(index - next);
    need(1);
    *pos_++ = 1;
    next = static_cast<std::uint64_t>(index) + 1;
  }
  put_zeros(n - next);
  check_nested(start, n);
}

void Writer::packed_double(std::uint32_t field, std::span<const double> values) {
  if (values.empty()) return;
  const std::size_t length = values.size() * 8;
  if (!open_known_length(field, length)) return;
  // Each double is copied as its eight raw bytes in host byte order.
  put_raw(values.data(), length);
}

}  // namespace qvm::wire
