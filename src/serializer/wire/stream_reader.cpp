/*
 * Implements the out-of-line parts of StreamReader: where a message ends, varint and key reading,
 * doubles, texts, the check at the end of a packed list, and skipping. Varints and keys are
 * decoded from the ByteStream's window, and the stream is asked for more bytes first when the
 * window is short. In a message of known length, a stream that ends early throws StreamCut; in a
 * message that runs to the end of the stream, the same shortage becomes a decode failure. Key
 * reading and skipping go through the shared field walk via Cursor, which forwards to this
 * reader's take and left and to the stream's skip.
 */
#include "serializer/wire/stream_reader.hpp"

#include <algorithm>

#include "serializer/wire/field_walk.hpp"

namespace qvm::wire {

// The message from the reader's position, for the field walk shared with
// Reader.
struct StreamReader::Cursor {
  // A reference, so a Cursor must not outlive its reader; read_key and skip each build one on the
  // stack for a single walk.
  StreamReader& reader;

  bool take(std::uint64_t& value) { return reader.take(value); }
  std::uint64_t left() const noexcept { return reader.left(); }
  void skip(std::uint64_t count) { reader.in_.skip(count); }
};

// limit_ is an absolute stream offset: at offset 100 with length 20 it is 120, while kToTheEnd
// stays the sentinel that makes left() effectively unlimited.
StreamReader::StreamReader(ByteStream& in, std::string_view message_name, std::uint64_t length)
    : in_(in), limit_(length == kToTheEnd ? kToTheEnd : in.offset() + length), message_(message_name) {}

void StreamReader::fail(std::string_view field_name, std::string description) const {
  throw DecodeFailure(message_, field_name, std::move(description));
}

void StreamReader::fail_wire_type(std::string_view field_name, WireType expected) const {
  fail(field_name, "invalid wire type: " + std::string(wire_type_name(wire_type_)) + " (expected " +
                       std::string(wire_type_name(expected)) + ")");
}

// wanted is ten bytes or what is left of the message if that is less; a short window is refilled
// first, and to the end of the stream the varint is decoded from whatever arrived, so a varint cut
// by the end returns false.
bool StreamReader::take(std::uint64_t& value) {
  // Reader reads a varint up to ten bytes or the end of its input.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxVarintBytes, left()));
  std::size_t present = in_.available();
  if (present < wanted) {
    present = in_.want(wanted);
    if (present < wanted && limit_ != kToTheEnd) throw StreamCut{};
  }
  const std::uint8_t* p = in_.pos();
  // Clipping to left() keeps decoding inside the message even when the window already holds later
  // bytes: with 3 bytes left, a varint needing 4 fails.
  const std::uint8_t* const bound = p + std::min<std::uint64_t>(present, left());
  if (!take_varint(p, bound, value)) return false;
  in_.set_pos(p);
  return true;
}

std::uint64_t StreamReader::take_length(std::string_view field_name) {
  const std::uint64_t length = varint_value(field_name);
  if (length > left()) fail(field_name, "buffer underflow");
  return length;
}

bool StreamReader::next() {
  // To the end, only the stream can say whether bytes remain; with a known length the offset is
  // compared with limit_.
  if (limit_ == kToTheEnd ? !in_.more() : in_.offset() >= limit_) return false;
  // One-byte keys (fields 1 to 15) with a valid wire type take the short way.
  if (in_.available() != 0) {
    const std::uint8_t key = *in_.pos();
    // For example, 0x0A is field 1 with wire type 2; field 0, wire types 6 and 7, and multi-byte
    // keys go to read_key so the field walk reports them.
    if (key < 0x80 && (key & 0x7) <= 5 && (key >> 3) != 0) {
      field_ = key >> 3;
      wire_type_ = static_cast<WireType>(key & 0x7);
      in_.advance(1);
      return true;
    }
  }
  read_key();
  return true;
}

void StreamReader::read_key() {
  Cursor cursor{*this};
  read_field_key(cursor, field_, wire_type_);
}

double StreamReader::read_double(std::string_view field_name) {
  expect(field_name, WireType::SixtyFourBit);
  // The message-length check comes first, so a double past the end of a known message fails as
  // underflow instead of cutting the stream.
  if (left() < 8) fail(field_name, "buffer underflow");
  if (in_.available() < 8 && in_.want(8) < 8) {
    if (limit_ != kToTheEnd) throw StreamCut{};
    fail(field_name, "buffer underflow");
  }
  double value;
  std::memcpy(&value, in_.pos(), 8);
  in_.advance(8);
  return value;
}

void StreamReader::read_text(std::string_view field_name, std::string& out) {
  out.clear();
  read_bytes_into(field_name, out);
  // The check runs only after every byte of the text has arrived.
  if (!is_valid_utf8(as_bytes(out))) fail(field_name, "invalid string value: data is not UTF-8 encoded");
}

void StreamReader::end_list(std::string_view field_name, std::uint64_t list_end) const {
  // The list loops stop once offset reaches list_end, so a varint that crosses the end leaves the
  // offset past it and fails here.
  if (in_.offset() != list_end) fail(field_name, "delimited length exceeded");
}

void StreamReader::skip() {
  Cursor cursor{*this};
  if (limit_ != kToTheEnd) {
    skip_field_value(cursor, wire_type_, field_, budget_);
    return;
  }
  // To the end of the stream, a value cut short is past the end of the input.
  try {
    skip_field_value(cursor, wire_type_, field_, budget_);
  } catch (const StreamCut&) {
    throw DecodeFailure("buffer underflow");
  }
}

}  // namespace qvm::wire
