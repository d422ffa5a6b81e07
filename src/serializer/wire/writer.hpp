// Message writer that sizes each message once.
//
// A message is described by a body, a callable taking a Writer&, that emits
// its fields in ascending field number. The body runs twice: a sizing pass
// adds up the encoded length and records, in pre-order, the length of every
// nested message and packed varint list; the writing pass takes each
// recorded length when it reaches the field. Nested messages are thus never
// copied. The body must emit the same fields in both passes.
//
// The writing pass either fills one buffer of exactly the message's size
// (`encode_message`) or streams the message through a small staging buffer
// into a ByteSink (`stream_message`), so that a message far larger than
// memory can be compressed or hashed. Runs of zeros (the dense lists of the
// stored expressions) reach a sink as counts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serializer/wire/byte_sink.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/wire/value_ranges.hpp"
#include "serializer/wire/varint.hpp"
#include "serializer/wire/wire_type.hpp"
#include "util/available_memory.hpp"

namespace qvm::wire {

static_assert(std::endian::native == std::endian::little, "fixed-width fields are copied as stored");

// Implicit: the field is left out when it holds its default (0, 0.0, -0.0,
// false, empty). Explicit: the field is written whatever it holds (optional
// fields that are present, elements of repeated fields).
enum class Presence : std::uint8_t { Implicit, Explicit };

// What the sizing pass found: the message's size and the recorded lengths.
struct MessageLayout {
  std::size_t size = 0;
  std::vector<std::size_t> lengths;  // in pre-order
};

class Writer {
 public:
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void uint32(std::uint32_t field, std::uint32_t value, Presence presence = Presence::Implicit) {
    varint_field(field, value, presence);
  }
  void uint64(std::uint32_t field, std::uint64_t value, Presence presence = Presence::Implicit) {
    varint_field(field, value, presence);
  }
  // Negative values take ten bytes (two's complement, sign-extended).
  void int32(std::uint32_t field, std::int32_t value, Presence presence = Presence::Implicit) {
    varint_field(field, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), presence);
  }
  void int64(std::uint32_t field, std::int64_t value, Presence presence = Presence::Implicit) {
    varint_field(field, static_cast<std::uint64_t>(value), presence);
  }
  void boolean(std::uint32_t field, bool value, Presence presence = Presence::Implicit) {
    varint_field(field, value ? 1U : 0U, presence);
  }
  // Implicit presence leaves out values comparing equal to 0.0 (-0.0 too);
  // NaN is written.
  void float64(std::uint32_t field, double value, Presence presence = Presence::Implicit) {
    if (value == 0.0 && presence == Presence::Implicit) return;
    if (sizing_) {
      total_ += key_size(field) + 8;
      return;
    }
    put_key(field, WireType::SixtyFourBit);
    put_raw(&value, 8);
  }
  void string(std::uint32_t field, std::string_view text, Presence presence = Presence::Implicit) {
    bytes(field, as_bytes(text), presence);
  }
  void bytes(std::uint32_t field, ByteView data, Presence presence = Presence::Implicit);

  // Repeated texts and byte strings: one field per element, empty ones included.
  void repeated_string(std::uint32_t field, std::span<const std::string> texts);
  void repeated_bytes(std::uint32_t field, std::span<const Bytes> elements);

  // Packed repeated scalars; an empty list is left out.
  void packed_uint32(std::uint32_t field, std::span<const std::uint32_t> values);
  void packed_uint64(std::uint32_t field, std::span<const std::uint64_t> values);
  void packed_int64(std::uint32_t field, std::span<const std::int64_t> values);
  void packed_bool(std::uint32_t field, const std::vector<bool>& values);
  void packed_bool(std::uint32_t field, std::span<const std::uint8_t> values);  // non-zero is true
  void packed_double(std::uint32_t field, std::span<const double> values);
  // Every value of the ranges, in order, as packed uint32; the length is
  // counted without visiting the values, which are made as they are
  // written. Left out when the ranges hold no value.
  void packed_uint32_ranges(std::uint32_t field, std::span<const ValueRange> ranges);

  // Dense lists given sparsely; `n` entries, left out when n is 0.
  // n bools, true exactly at the ascending, distinct indices `true_at`
  // (each below n).
  void packed_bool_at(std::uint32_t field, std::uint64_t n, std::span<const std::uint32_t> true_at);
  // n doubles, 0.0 except at index_of(entry) where value_of(entry) stands;
  // the indices ascend, are distinct and lie below n.
  template <typename Entry, typename IndexOf, typename ValueOf>
  void packed_double_at(std::uint32_t field, std::uint64_t n, std::span<const Entry> entries, IndexOf index_of,
                        ValueOf value_of);

  // Packed lists whose values a generator produces: each(emit) calls
  // emit(value) for every value in order, once per pass. An empty list is
  // left out.
  template <typename Each>
  void packed_varints_of(std::uint32_t field, Each each);
  // `count` doubles.
  template <typename Each>
  void packed_doubles_of(std::uint32_t field, std::size_t count, Each each);

  // A nested message written by `body`. Implicit presence leaves out a nested
  // message whose encoding is empty.
  template <typename Body>
  void message(std::uint32_t field, Presence presence, Body&& body);

  template <typename Body>
  friend MessageLayout measure_message(Body&& body);
  template <typename Body>
  friend Bytes write_message(Body&& body, MessageLayout layout);
  template <typename Body>
  friend void stream_message(Body&& body, MessageLayout layout, ByteSink& sink);

 private:
  Writer() = default;  // sizing pass
  Writer(std::uint8_t* out, std::size_t size, std::vector<std::size_t> lengths)
      : sizing_(false), begin_(out), pos_(out), end_(out + size), lengths_(std::move(lengths)) {}
  Writer(ByteSink& sink, std::vector<std::size_t> lengths);

  void varint_field(std::uint32_t field, std::uint64_t value, Presence presence) {
    if (value == 0 && presence == Presence::Implicit) return;
    if (sizing_) {
      total_ += key_size(field) + varint_size(value);
      return;
    }
    put_key(field, WireType::Varint);
    put_varint_raw(value);
  }
  template <typename T, typename ToWire>
  void packed_varints(std::uint32_t field, std::span<const T> values, ToWire to_wire);
  void put_key(std::uint32_t field, WireType type) { put_varint_raw(field_key(field, type)); }
  // A length-delimited field whose length is known before its bytes: counted
  // in the sizing pass (false, nothing more to do), its key and length put
  // in the writing pass (true, the bytes follow).
  bool open_known_length(std::uint32_t field, std::uint64_t length) {
    if (sizing_) {
      total_ += key_size(field) + varint_size(length) + length;
      return false;
    }
    put_key(field, WireType::LengthDelimited);
    put_varint_raw(length);
    return true;
  }
  void put_varint_raw(std::uint64_t value) {
    if (sink_ != nullptr && room() < kMaxVarintBytes) flush();
    std::uint8_t* next = put_varint(pos_, value, end_);
    if (next == nullptr) overrun();
    pos_ = next;
  }
  void put_raw(const void* data, std::size_t size) {
    if (room() < size) {
      put_raw_spilled(data, size);
      return;
    }
    if (size != 0) std::memcpy(pos_, data, size);
    pos_ += size;
  }
  void put_raw_spilled(const void* data, std::size_t size);
  void put_zeros(std::uint64_t count);
  // Room for `size` more bytes at pos_ (a staging buffer is flushed for it;
  // size is at most the staging size).
  void need(std::size_t size) {
    if (room() >= size) return;
    if (sink_ != nullptr) flush();
    if (room() < size) overrun();
  }
  std::size_t room() const { return static_cast<std::size_t>(end_ - pos_); }
  void flush();
  [[noreturn]] static void overrun();
  [[noreturn]] static void unordered_entries();
  std::size_t record_length(std::size_t length) {
    lengths_.push_back(length);
    return lengths_.size() - 1;
  }
  std::size_t take_length() {
    if (next_length_ >= lengths_.size()) overrun();
    return lengths_[next_length_++];
  }
  // Bytes written so far in the writing pass.
  std::uint64_t offset() const { return flushed_ + static_cast<std::uint64_t>(pos_ - begin_); }
  void check_nested(std::uint64_t start, std::size_t length) const;
  void finish(std::uint64_t size);

  static std::size_t key_size(std::uint32_t field) { return varint_size(field_key(field, WireType::Varint)); }

  static constexpr std::size_t kStaging = 64 * 1024;

  bool sizing_ = true;
  std::size_t total_ = 0;          // sizing pass: bytes counted so far
  std::uint8_t* begin_ = nullptr;  // writing pass: the buffer being filled
  std::uint8_t* pos_ = nullptr;    // writing pass: next byte
  std::uint8_t* end_ = nullptr;
  ByteSink* sink_ = nullptr;       // streaming: where a full staging buffer goes
  std::unique_ptr<std::uint8_t[]> staging_;
  std::uint64_t flushed_ = 0;         // streaming: bytes handed to the sink
  std::vector<std::size_t> lengths_;  // recorded lengths, in pre-order
  std::size_t next_length_ = 0;       // writing pass: next length to take
};

template <typename Entry, typename IndexOf, typename ValueOf>
void Writer::packed_double_at(std::uint32_t field, std::uint64_t n, std::span<const Entry> entries,
                              IndexOf index_of, ValueOf value_of) {
  if (n == 0) return;
  const std::uint64_t length = 8 * n;
  if (!open_known_length(field, length)) return;
  const std::uint64_t start = offset();
  std::uint64_t next = 0;
  for (const Entry& entry : entries) {
    const std::uint64_t index = index_of(entry);
    if (index < next || index >= n) unordered_entries();
    put_zeros(8 * (index - next));
    const double value = value_of(entry);
    put_raw(&value, 8);
    next = index + 1;
  }
  put_zeros(8 * (n - next));
  check_nested(start, length);
}

template <typename Each>
void Writer::packed_varints_of(std::uint32_t field, Each each) {
  if (sizing_) {
    std::size_t length = 0;
    each([&length](std::uint64_t value) { length += varint_size(value); });
    record_length(length);  // 0 for an empty list: every value takes a byte
    if (length != 0) total_ += key_size(field) + varint_size(length) + length;
    return;
  }
  const std::size_t length = take_length();
  if (length == 0) return;
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(length);
  const std::uint64_t start = offset();
  each([this](std::uint64_t value) { put_varint_raw(value); });
  check_nested(start, length);
}

template <typename Each>
void Writer::packed_doubles_of(std::uint32_t field, std::size_t count, Each each) {
  if (count == 0) return;
  const std::size_t length = 8 * count;
  if (!open_known_length(field, length)) return;
  const std::uint64_t start = offset();
  each([this](double value) {
    need(8);
    std::memcpy(pos_, &value, 8);
    pos_ += 8;
  });
  check_nested(start, length);
}

template <typename Body>
void Writer::message(std::uint32_t field, Presence presence, Body&& body) {
  if (sizing_) {
    const std::size_t slot = record_length(0);
    const std::size_t before = total_;
    body(*this);
    const std::size_t length = total_ - before;
    lengths_[slot] = length;
    if (length != 0 || presence == Presence::Explicit) total_ += key_size(field) + varint_size(length);
    return;
  }
  const std::size_t length = take_length();
  if (length != 0 || presence == Presence::Explicit) {
    put_key(field, WireType::LengthDelimited);
    put_varint_raw(length);
  }
  const std::uint64_t start = offset();
  body(*this);  // an omitted empty message writes nothing but takes its own recorded lengths
  check_nested(start, length);
}

// The sizing pass alone.
template <typename Body>
MessageLayout measure_message(Body&& body) {
  Writer sizer;
  body(sizer);
  return {sizer.total_, std::move(sizer.lengths_)};
}

// The bytes of the message that `body` writes; `layout` is
// measure_message(body) of the same, unchanged body.
// A message the memory cannot hold is refused (std::bad_alloc) before it is
// written, rather than growing until the system ends the process.
template <typename Body>
Bytes write_message(Body&& body, MessageLayout layout) {
  refuse_beyond_memory(layout.size);
  Bytes out(layout.size);
  Writer writer(out.data(), out.size(), std::move(layout.lengths));
  body(writer);
  writer.finish(out.size());
  return out;
}

// The exact bytes of the message that `body` writes.
template <typename Body>
Bytes encode_message(Body&& body) {
  return write_message(body, measure_message(body));
}

// The message that `body` writes, handed to `sink` in order; `layout` is
// measure_message(body) of the same, unchanged body.
template <typename Body>
void stream_message(Body&& body, MessageLayout layout, ByteSink& sink) {
  Writer writer(sink, std::move(layout.lengths));
  body(writer);
  writer.finish(layout.size);
}

}  // namespace qvm::wire
