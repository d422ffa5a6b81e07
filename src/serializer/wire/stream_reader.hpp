// Message reader over a ByteStream, for messages that are read as they
// arrive instead of from one buffer. It accepts and refuses exactly what
// Reader (reader.hpp) does, with the same failure texts, found at the same
// field: a message of a known length is read as Reader reads a buffer of
// that length, and a message that runs to the end of the stream as Reader
// reads the whole input.
//
// Where the stream ends before the bytes of a message of known length, the
// reader throws StreamCut: the length that promised them belongs to an
// enclosing message, which reports it as Reader would have before reading
// any of them. Long packed lists are read in runs: zero values come as
// counts, so a list costs time in its bytes and nothing in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "serializer/wire/byte_stream.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/varint.hpp"
#include "serializer/wire/wire_type.hpp"
#include "serializer/wire/zero_run.hpp"

namespace qvm::wire {

class StreamReader {
 public:
  static constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();

  // The message of `length` bytes from the stream's position, read as a
  // message of its own (a fresh nesting budget), or the rest of the stream.
  StreamReader(ByteStream& in, std::string_view message_name, std::uint64_t length = kToTheEnd);

  bool next();
  std::uint32_t field() const noexcept { return field_; }
  WireType wire_type() const noexcept { return wire_type_; }
  std::string_view message_name() const noexcept { return message_; }
  // The offset in the stream where this message ends (kToTheEnd: with it).
  std::uint64_t limit() const noexcept { return limit_; }

  std::uint64_t read_uint64(std::string_view field_name) {
    expect(field_name, WireType::Varint);
    return varint_value(field_name);
  }
  std::uint32_t read_uint32(std::string_view field_name) {
    return static_cast<std::uint32_t>(read_uint64(field_name));
  }
  bool read_bool(std::string_view field_name) { return read_uint64(field_name) != 0; }
  double read_double(std::string_view field_name);
  // The length of the current length-delimited field (checked against the
  // end of a message of known length); its bytes follow.
  std::uint64_t read_length(std::string_view field_name) {
    expect(field_name, WireType::LengthDelimited);
    return take_length(field_name);
  }
  // The current text field, whole and checked as Reader checks texts.
  void read_text(std::string_view field_name, std::string& out);
  // The bytes of the current length-delimited field, appended to `out`
  // (its growth guarded, list_growth.hpp).
  template <typename Out>
  void read_bytes_into(std::string_view field_name, Out& out);

  // A repeated varint field, packed or one value: each(value) in order.
  template <typename Each>
  void read_varints(std::string_view field_name, Each&& each);
  // A repeated double field, packed or one value: each(value) in order.
  template <typename Each>
  void read_doubles(std::string_view field_name, Each&& each);
  // A repeated bool field: zeros(count) for runs of false, one(true) or
  // one(false) for other values, in order.
  template <typename Zeros, typename One>
  void read_bool_runs(std::string_view field_name, Zeros&& zeros, One&& one);
  // A repeated double field: zeros(count) for runs of +0.0, one(value) for
  // other values, in order.
  template <typename Zeros, typename One>
  void read_double_runs(std::string_view field_name, Zeros&& zeros, One&& one);

  void skip();

  [[noreturn]] void fail(std::string_view field_name, std::string description) const;

 private:
  void expect(std::string_view field_name, WireType expected) const {
    if (wire_type_ != expected) fail_wire_type(field_name, expected);
  }
  [[noreturn]] void fail_wire_type(std::string_view field_name, WireType expected) const;
  // Bytes left in this message (for the rest of the stream: unknown, taken
  // as unlimited).
  std::uint64_t left() const noexcept { return limit_ - in_.offset(); }
  // The next varint, read as Reader reads it up to the end of its input:
  // false where it does not end in time.
  bool take(std::uint64_t& value);
  std::uint64_t varint_value(std::string_view field_name) {
    std::uint64_t value = 0;
    if (!take(value)) fail(field_name, "invalid varint");
    return value;
  }
  std::uint64_t take_length(std::string_view field_name);
  // At least `count` bytes of this message in the window: StreamCut when the
  // stream ends first.
  void need(std::size_t count) {
    if (in_.available() < count && in_.want(count) < count) throw StreamCut{};
  }
  void read_key();
  struct Cursor;  // this reader's bytes for the field walk (field_walk.hpp)
  // Ends a packed list that should have ended at `list_end`.
  void end_list(std::string_view field_name, std::uint64_t list_end) const;
  // The start of a packed list: its end, or the one value of an unpacked field.
  std::uint64_t list_end(std::string_view field_name) {
    const std::uint64_t length = take_length(field_name);
    return in_.offset() + length;
  }

  ByteStream& in_;
  std::uint64_t limit_;
  std::string_view message_;
  int budget_ = kRecursionLimit;
  std::uint32_t field_ = 0;
  WireType wire_type_ = WireType::Varint;
};

template <typename Out>
void StreamReader::read_bytes_into(std::string_view field_name, Out& out) {
  std::uint64_t count = read_length(field_name);
  while (count != 0) {
    if (!in_.more()) throw StreamCut{};
    const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(count, in_.available()));
    make_room(out, here);
    out.insert(out.end(), in_.pos(), in_.pos() + here);
    in_.advance(here);
    count -= here;
  }
}

template <typename Each>
void StreamReader::read_varints(std::string_view field_name, Each&& each) {
  if (wire_type_ != WireType::LengthDelimited) {
    expect(field_name, WireType::Varint);
    each(varint_value(field_name));
    return;
  }
  const std::uint64_t end = list_end(field_name);
  while (in_.offset() < end) each(varint_value(field_name));
  end_list(field_name, end);
}

template <typename Each>
void StreamReader::read_doubles(std::string_view field_name, Each&& each) {
  read_double_runs(
      field_name,
      [&](std::uint64_t count) {
        for (std::uint64_t k = 0; k < count; ++k) each(0.0);
      },
      each);
}

template <typename Zeros, typename One>
void StreamReader::read_bool_runs(std::string_view field_name, Zeros&& zeros, One&& one) {
  if (wire_type_ != WireType::LengthDelimited) {
    one(read_bool(field_name));
    return;
  }
  const std::uint64_t end = list_end(field_name);
  while (in_.offset() < end) {
    if (!in_.more()) throw StreamCut{};
    // A zero byte is a whole varint of 0.
    const std::uint64_t room = end - in_.offset();
    const std::uint8_t* const stop = room < in_.available() ? in_.pos() + room : in_.end();
    const std::size_t run = zero_run(in_.pos(), stop);
    if (run != 0) {
      in_.advance(run);
      zeros(run);
      continue;
    }
    one(varint_value(field_name) != 0);
  }
  end_list(field_name, end);
}

template <typename Zeros, typename One>
void StreamReader::read_double_runs(std::string_view field_name, Zeros&& zeros, One&& one) {
  if (wire_type_ != WireType::LengthDelimited) {
    one(read_double(field_name));
    return;
  }
  const std::uint64_t length = take_length(field_name);
  std::uint64_t count = length / 8;
  while (count != 0) {
    need(8);
    // Whole values of zero bytes in the window, then one value.
    const std::uint64_t room = count * 8;
    const std::uint8_t* const stop = room < in_.available() ? in_.pos() + room : in_.end();
    const std::size_t run = zero_run(in_.pos(), stop) / 8;
    if (run != 0) {
      in_.advance(run * 8);
      zeros(run);
      count -= run;
      continue;
    }
    double value;
    std::memcpy(&value, in_.pos(), 8);
    in_.advance(8);
    one(value);
    --count;
  }
  if (length % 8 != 0) {
    // The last value starts inside the list and would end past it: past the
    // message too, or only past the list.
    fail(field_name, left() < 8 ? "buffer underflow" : "delimited length exceeded");
  }
}

}  // namespace qvm::wire
