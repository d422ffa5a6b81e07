/*
 * Implements the out-of-line parts of Reader: key and length checks, failure texts, packed and
 * single repeated values, and skipping. Every length is checked against end_ (the whole input),
 * not limit_ (the current message). A value that overruns a nested message is therefore still read
 * safely and caught afterwards as delimited length exceeded. Key parsing and unknown-field
 * skipping go through field_walk by way of BufferCursor, so buffer and stream readers refuse the
 * same bytes alike.
 */
#include "serializer/wire/reader.hpp"

#include <algorithm>
#include <cstring>

#include "serializer/wire/field_walk.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/utf8_check.hpp"
#include "serializer/wire/varint.hpp"

namespace qvm::wire {
namespace {

constexpr std::string_view kBufferUnderflow = "buffer underflow";
constexpr std::string_view kInvalidVarint = "invalid varint";
constexpr std::string_view kLengthExceeded = "delimited length exceeded";

// The input from the reader's position, for the field walk shared with
// StreamReader.
struct BufferCursor {
  // A reference to the reader's own position, so the shared walk's take and skip move the reader
  // itself.
  const std::uint8_t*& pos;
  const std::uint8_t* end;

  bool take(std::uint64_t& value) noexcept { return take_varint(pos, end, value); }
  // Counted to the end of the input, which lets skipped values run past a nested message's limit
  // until read_message checks it.
  std::uint64_t left() const noexcept { return static_cast<std::uint64_t>(end - pos); }
  void skip(std::uint64_t count) noexcept { pos += count; }
};

}  // namespace

Reader::Reader(ByteView data, std::string_view message_name)
    : Reader(data.data(), data.data() + data.size(), data.data() + data.size(), message_name,
             kRecursionLimit) {}

Reader::Reader(const std::uint8_t* pos, const std::uint8_t* limit, const std::uint8_t* end,
               std::string_view message_name, int budget)
    : pos_(pos), limit_(limit), end_(end), message_(message_name), budget_(budget) {}

// The failure names only the current message and field; enclosing fields are added by read_message
// as the exception passes out.
void Reader::fail(std::string_view field_name, std::string description) const {
  throw DecodeFailure(message_, field_name, std::move(description));
}

void Reader::read_key(std::uint32_t& field, WireType& type) {
  BufferCursor cursor{pos_, end_};
  read_field_key(cursor, field, type);
}

void Reader::fail_wire_type(std::string_view field_name, WireType expected) const {
  fail(field_name, "invalid wire type: " + std::string(wire_type_name(wire_type_)) + " (expected " +
                       std::string(wire_type_name(expected)) + ")");
}

void Reader::fail_varint(std::string_view field_name) const { fail(field_name, std::string(kInvalidVarint)); }

void Reader::fail_underflow(std::string_view field_name) const {
  fail(field_name, std::string(kBufferUnderflow));
}

std::size_t Reader::take_length(std::string_view field_name) {
  const std::uint64_t length = take_varint_value(field_name);
  // Compared with the input left, not the message left: a length that stays within the input but
  // goes past limit_ passes here.
  if (length > static_cast<std::uint64_t>(end_ - pos_)) fail_underflow(field_name);
  return static_cast<std::size_t>(length);
}

const std::uint8_t* Reader::enter_nested(std::string_view field_name) {
  expect(field_name, WireType::LengthDelimited);
  // Checked before the length is taken, so a message nested too deep fails whatever its length.
  if (budget_ <= 0) fail(field_name, "recursion limit reached");
  const std::size_t length = take_length(field_name);
  return pos_ + length;
}

std::int32_t Reader::read_int32(std::string_view field_name) {
  // Example: -1 written as a ten-byte varint reads as all ones, and its low 32 bits, 0xFFFFFFFF,
  // become -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(read_uint64(field_name)));
}

std::int64_t Reader::read_int64(std::string_view field_name) {
  return static_cast<std::int64_t>(read_uint64(field_name));
}

bool Reader::read_bool(std::string_view field_name) { return read_uint64(field_name) != 0; }

ByteView Reader::read_bytes(std::string_view field_name) {
  expect(field_name, WireType::LengthDelimited);
  const std::size_t length = take_length(field_name);
  const ByteView view(pos_, length);
  pos_ += length;
  return view;
}

std::string_view Reader::read_string_view(std::string_view field_name) {
  const ByteView view = read_bytes(field_name);
  if (!is_valid_utf8(view)) fail(field_name, "invalid string value: data is not UTF-8 encoded");
  return as_text(view);
}

std::string Reader::read_string(std::string_view field_name) {
  return std::string(read_string_view(field_name));
}

template <typename T>
void Reader::read_varints(std::string_view field_name, std::vector<T>& out) {
  if (wire_type_ != WireType::LengthDelimited) {
    expect(field_name, WireType::Varint);
    append(out, static_cast<T>(take_varint_value(field_name)));
    return;
  }
  const std::size_t length = take_length(field_name);
  const std::uint8_t* const list_end = pos_ + length;
  // Each varint takes at least one byte, so the length bounds the number of values and the
  // reservation never exceeds the bytes present.
  make_room(out, length);  // at most one value per byte
  while (pos_ < list_end) out.push_back(static_cast<T>(take_varint_value(field_name)));
  // Varints are bounded by the input, not by list_end, so one that straddles the list's end leaves
  // pos_ past it.
  if (pos_ != list_end) fail(field_name, std::string(kLengthExceeded));
}

void Reader::read_repeated(std::string_view field_name, std::vector<std::uint32_t>& out) {
  read_varints(field_name, out);
}
void Reader::read_repeated(std::string_view field_name, std::vector<std::uint64_t>& out) {
  read_varints(field_name, out);
}
void Reader::read_repeated(std::string_view field_name, std::vector<std::int32_t>& out) {
  read_varints(field_name, out);
}
void Reader::read_repeated(std::string_view field_name, std::vector<std::int64_t>& out) {
  read_varints(field_name, out);
}

void Reader::read_repeated(std::string_view field_name, std::vector<bool>& out) {
  if (wire_type_ != WireType::LengthDelimited) {
    append(out, read_bool(field_name));
    return;
  }
  const std::size_t length = take_length(field_name);
  const std::uint8_t* const list_end = pos_ + length;
  make_room(out, length);
  while (pos_ < list_end) out.push_back(take_varint_value(field_name) != 0);
  if (pos_ != list_end) fail(field_name, std::string(kLengthExceeded));
}

void Reader::read_repeated(std::string_view field_name, std::vector<double>& out) {
  if (wire_type_ != WireType::LengthDelimited) {
    append(out, read_double(field_name));
    return;
  }
  const std::size_t length = take_length(field_name);
  // Example: a length of 20 gives two whole doubles copied at once and 4 bytes over, which then
  // fail.
  const std::size_t count = length / 8;
  const std::size_t base = out.size();
  make_room(out, count);
  out.resize(base + count);
  if (count != 0) std::memcpy(out.data() + base, pos_, count * 8);
  pos_ += count * 8;
  if (length % 8 != 0) {
    // The last value starts inside the list and would end past it: past the
    // input too, or only past the list.
    fail(field_name, std::string(end_ - pos_ < 8 ? kBufferUnderflow : kLengthExceeded));
  }
}

void Reader::read_repeated(std::string_view field_name, std::vector<std::string>& out) {
  // Text and byte lists take one element per field and are never packed; append guards their
  // growth.
  append(out, read_string(field_name));
}

void Reader::read_repeated(std::string_view field_name, std::vector<ByteView>& out) {
  append(out, read_bytes(field_name));
}

void Reader::skip() {
  BufferCursor cursor{pos_, end_};
  // Passing budget_ lets skipped groups spend the same nesting levels that nested messages do.
  skip_field_value(cursor, wire_type_, field_, budget_);
}

}  // namespace qvm::wire
