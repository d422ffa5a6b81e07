// Message reader with field-naming failure texts.
//
// A codec walks the fields of a message in stored order:
//
//   decode_message(bytes, "SerVersioned", [&](Reader& r) {
//     while (r.next()) {
//       switch (r.field()) {
//         case 1: version = r.read_uint32("version"); break;
//         case 2: data = r.read_bytes("data"); break;
//         default: r.skip();
//       }
//     }
//   });
//
// Singular fields keep the value of their last occurrence (the codec simply
// assigns again); repeated scalars are accepted packed or one value per field
// and accumulate; unknown fields of every wire type are skipped, groups up to a
// nesting of 100. Views returned by read_bytes / read_string_view point into
// the input and live as long as it does.
//
// The reader never reads outside the input. A value whose bytes run past the
// enclosing packed list or nested message, but not past the input, is reported
// as "delimited length exceeded" once the list or message ends; running past
// the input is "buffer underflow" (or "invalid varint" inside a varint).
// Lists are grown only by values actually read: a stored length reserves at
// most what the bytes present can hold, and growth the memory cannot hold is
// refused (list_growth.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "serializer/wire/bytes.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/utf8_check.hpp"
#include "serializer/wire/varint.hpp"
#include "serializer/wire/wire_type.hpp"
#include "serializer/wire/zero_run.hpp"

namespace qvm::wire {

// Nesting budget of a top-level read: nested messages and skipped groups each
// take one level.
inline constexpr int kRecursionLimit = 100;

class Reader {
 public:
  Reader(ByteView data, std::string_view message_name);

  // Reads the next field key; false at the end of the message.
  bool next() {
    if (pos_ >= limit_) return false;
    // One-byte keys (fields 1 to 15) with a valid wire type take the short way.
    const std::uint8_t key = *pos_;
    if (key < 0x80 && (key & 0x7) <= 5 && (key >> 3) != 0) {
      field_ = key >> 3;
      wire_type_ = static_cast<WireType>(key & 0x7);
      ++pos_;
      return true;
    }
    read_key(field_, wire_type_);
    return true;
  }
  std::uint32_t field() const noexcept { return field_; }
  WireType wire_type() const noexcept { return wire_type_; }
  std::string_view message_name() const noexcept { return message_; }

  // Singular values of the current field; `field_name` names it in failures.
  std::uint32_t read_uint32(std::string_view field_name) {  // low 32 bits of the varint
    return static_cast<std::uint32_t>(read_uint64(field_name));
  }
  std::uint64_t read_uint64(std::string_view field_name) {
    expect(field_name, WireType::Varint);
    return take_varint_value(field_name);
  }
  std::int32_t read_int32(std::string_view field_name);  // low 32 bits, two's complement
  std::int64_t read_int64(std::string_view field_name);
  bool read_bool(std::string_view field_name);  // any non-zero varint is true
  double read_double(std::string_view field_name) {
    expect(field_name, WireType::SixtyFourBit);
    if (end_ - pos_ < 8) fail_underflow(field_name);
    double value;
    std::memcpy(&value, pos_, 8);
    pos_ += 8;
    return value;
  }
  ByteView read_bytes(std::string_view field_name);
  std::string_view read_string_view(std::string_view field_name);  // checked UTF-8
  std::string read_string(std::string_view field_name);
  // The current text field and every one that directly follows it under the
  // same key (a repeated text, one field per element), each checked as
  // read_string_view checks it and handed to `each` in order; afterwards the
  // reader stands where next() would stand after the last of them. Short
  // ASCII texts, the usual names, take an inline path.
  template <typename Each>
  void read_string_run(std::string_view field_name, Each&& each);

  // Repeated values of the current field, appended to `out`: a packed list or
  // one value.
  void read_repeated(std::string_view field_name, std::vector<std::uint32_t>& out);
  void read_repeated(std::string_view field_name, std::vector<std::uint64_t>& out);
  void read_repeated(std::string_view field_name, std::vector<std::int32_t>& out);
  void read_repeated(std::string_view field_name, std::vector<std::int64_t>& out);
  void read_repeated(std::string_view field_name, std::vector<bool>& out);
  void read_repeated(std::string_view field_name, std::vector<double>& out);
  void read_repeated(std::string_view field_name, std::vector<std::string>& out);
  void read_repeated(std::string_view field_name, std::vector<ByteView>& out);
  // The same lists in runs, as StreamReader reads them: a repeated bool
  // field as zeros(count) for runs of false and one(flag) for other values,
  // a repeated double field as zeros(count) for runs of +0.0 and one(value)
  // for other values, in order. Accepted and refused as read_repeated
  // accepts and refuses them.
  template <typename Zeros, typename One>
  void read_bool_runs(std::string_view field_name, Zeros&& zeros, One&& one);
  template <typename Zeros, typename One>
  void read_double_runs(std::string_view field_name, Zeros&& zeros, One&& one);

  // A nested message in the current field, read by `body` (a callable taking
  // Reader&) with one nesting level less. Failures inside gain this field as
  // context.
  template <typename Body>
  void read_message(std::string_view field_name, std::string_view nested_message_name, Body&& body);

  // Skips the current field, whatever its wire type.
  void skip();

  // Ends the read with `description` in the current message's field `field_name`.
  [[noreturn]] void fail(std::string_view field_name, std::string description) const;

 private:
  Reader(const std::uint8_t* pos, const std::uint8_t* limit, const std::uint8_t* end,
         std::string_view message_name, int budget);

  void expect(std::string_view field_name, WireType expected) const {
    if (wire_type_ != expected) fail_wire_type(field_name, expected);
  }
  std::uint64_t take_varint_value(std::string_view field_name) {
    std::uint64_t value = 0;
    if (!take_varint(pos_, end_, value)) fail_varint(field_name);
    return value;
  }
  [[noreturn]] void fail_wire_type(std::string_view field_name, WireType expected) const;
  [[noreturn]] void fail_varint(std::string_view field_name) const;
  [[noreturn]] void fail_underflow(std::string_view field_name) const;
  std::size_t take_length(std::string_view field_name);
  const std::uint8_t* enter_nested(std::string_view field_name);
  template <typename T>
  void read_varints(std::string_view field_name, std::vector<T>& out);
  void read_key(std::uint32_t& field, WireType& type);

  const std::uint8_t* pos_;
  const std::uint8_t* limit_;  // end of this message
  const std::uint8_t* end_;    // end of the whole input
  std::string_view message_;
  int budget_;
  std::uint32_t field_ = 0;
  WireType wire_type_ = WireType::Varint;
};

template <typename Body>
void Reader::read_message(std::string_view field_name, std::string_view nested_message_name, Body&& body) {
  const std::uint8_t* nested_end = enter_nested(field_name);
  Reader nested(pos_, nested_end, end_, nested_message_name, budget_ - 1);
  try {
    body(nested);
    while (nested.next()) nested.skip();  // fields the body left unread
  } catch (DecodeFailure& failure) {
    failure.add_context(message_, field_name);
    throw;
  }
  if (nested.pos_ != nested_end) fail(field_name, "delimited length exceeded");
  pos_ = nested_end;
}

template <typename Each>
void Reader::read_string_run(std::string_view field_name, Each&& each) {
  each(read_string_view(field_name));
  // The key as written (shortest form); a field under another key, or the
  // same key written otherwise, ends the run and is left to next().
  std::uint8_t key[kMaxVarintBytes];
  const auto key_size = static_cast<std::size_t>(
      put_varint(key, (static_cast<std::uint64_t>(field_) << 3) | static_cast<std::uint8_t>(WireType::LengthDelimited)) -
      key);
  const auto at_key = [&] {
    // A text may have ended past the end of a nested message: no run then.
    if (pos_ >= limit_ || static_cast<std::size_t>(limit_ - pos_) < key_size) return false;
    return key_size == 1 ? *pos_ == key[0] : std::memcmp(pos_, key, key_size) == 0;
  };
  while (at_key()) {
    // A length of one byte that stays within the input (as take_length
    // requires), and ASCII text.
    const std::uint8_t* const after_key = pos_ + key_size;
    if (end_ - after_key >= 1) {
      const std::uint8_t length = *after_key;
      const std::uint8_t* const text = after_key + 1;
      if (length < 0x80 && length <= end_ - text && is_ascii(text, length)) {
        each(std::string_view(reinterpret_cast<const char*>(text), length));
        pos_ = text + length;
        continue;
      }
    }
    pos_ = after_key;  // the same field and wire type as the one read: as next() would
    each(read_string_view(field_name));
  }
}

template <typename Zeros, typename One>
void Reader::read_bool_runs(std::string_view field_name, Zeros&& zeros, One&& one) {
  if (wire_type_ != WireType::LengthDelimited) {
    one(read_bool(field_name));
    return;
  }
  const std::size_t length = take_length(field_name);
  const std::uint8_t* const list_end = pos_ + length;
  while (pos_ < list_end) {
    const std::size_t run = zero_run(pos_, list_end);
    if (run != 0) {
      pos_ += run;
      zeros(run);
      continue;
    }
    one(take_varint_value(field_name) != 0);
  }
  if (pos_ != list_end) fail(field_name, "delimited length exceeded");
}

template <typename Zeros, typename One>
void Reader::read_double_runs(std::string_view field_name, Zeros&& zeros, One&& one) {
  if (wire_type_ != WireType::LengthDelimited) {
    one(read_double(field_name));
    return;
  }
  const std::size_t length = take_length(field_name);
  const std::uint8_t* const list_end = pos_ + length / 8 * 8;
  while (pos_ < list_end) {
    const std::size_t run = zero_run(pos_, list_end) / 8;
    if (run != 0) {
      pos_ += run * 8;
      zeros(run);
      continue;
    }
    double value;
    std::memcpy(&value, pos_, 8);
    pos_ += 8;
    one(value);
  }
  if (length % 8 != 0) {
    // The last value starts inside the list and would end past it: past the
    // input too, or only past the list.
    fail(field_name, end_ - pos_ < 8 ? "buffer underflow" : "delimited length exceeded");
  }
}

// Runs `body` on a reader of the top-level message `message_name`; a failure
// becomes ModelError::Decoding.
template <typename Body>
void decode_message(ByteView data, std::string_view message_name, Body&& body) {
  try {
    Reader reader(data, message_name);
    body(reader);
    while (reader.next()) reader.skip();
  } catch (const DecodeFailure& failure) {
    throw failure.to_model_error();
  }
}

}  // namespace qvm::wire
