// Message writer that sizes each message once.
//
// A message is described by a body, a callable taking a Writer&, that emits
// its fields in ascending field number. `encode_message` runs the body twice:
// a sizing pass adds up the encoded length and records, in pre-order, the
// length of every nested message and packed varint list; the writing pass
// allocates one buffer of exactly that size and fills it, taking each recorded
// length when it reaches the field. Nested messages are thus never copied.
// The body must emit the same fields in both passes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serializer/wire/bytes.hpp"
#include "serializer/wire/varint.hpp"
#include "serializer/wire/wire_type.hpp"

namespace qvm::wire {

static_assert(std::endian::native == std::endian::little, "fixed-width fields are copied as stored");

// Implicit: the field is left out when it holds its default (0, 0.0, -0.0,
// false, empty). Explicit: the field is written whatever it holds (optional
// fields that are present, elements of repeated fields).
enum class Presence : std::uint8_t { Implicit, Explicit };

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

  // A nested message written by `body`. Implicit presence leaves out a nested
  // message whose encoding is empty.
  template <typename Body>
  void message(std::uint32_t field, Presence presence, Body&& body);

  template <typename Body>
  friend Bytes encode_message(Body&& body);

 private:
  Writer() = default;  // sizing pass
  Writer(std::uint8_t* out, std::size_t size, std::vector<std::size_t> lengths)
      : sizing_(false), pos_(out), end_(out + size), lengths_(std::move(lengths)) {}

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
  void put_varint_raw(std::uint64_t value) {
    std::uint8_t* next = put_varint(pos_, value, end_);
    if (next == nullptr) overrun();
    pos_ = next;
  }
  void put_raw(const void* data, std::size_t size) {
    ensure_room(size);
    if (size != 0) std::memcpy(pos_, data, size);
    pos_ += size;
  }
  void ensure_room(std::size_t size) const {
    if (static_cast<std::size_t>(end_ - pos_) < size) overrun();
  }
  [[noreturn]] static void overrun();
  std::size_t record_length(std::size_t length) {
    lengths_.push_back(length);
    return lengths_.size() - 1;
  }
  std::size_t take_length() {
    if (next_length_ >= lengths_.size()) overrun();
    return lengths_[next_length_++];
  }
  void check_nested(const std::uint8_t* start, std::size_t length) const;
  void finish() const;

  static std::size_t key_size(std::uint32_t field) { return varint_size(field_key(field, WireType::Varint)); }

  bool sizing_ = true;
  std::size_t total_ = 0;        // sizing pass: bytes counted so far
  std::uint8_t* pos_ = nullptr;  // writing pass: next byte
  std::uint8_t* end_ = nullptr;
  std::vector<std::size_t> lengths_;  // recorded lengths, in pre-order
  std::size_t next_length_ = 0;       // writing pass: next length to take
};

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
  const std::uint8_t* start = pos_;
  body(*this);  // an omitted empty message writes nothing but takes its own recorded lengths
  check_nested(start, length);
}

// The exact bytes of the message that `body` writes.
template <typename Body>
Bytes encode_message(Body&& body) {
  Writer sizer;
  body(sizer);
  Bytes out(sizer.total_);
  Writer writer(out.data(), out.size(), std::move(sizer.lengths_));
  body(writer);
  writer.finish();
  return out;
}

}  // namespace qvm::wire
