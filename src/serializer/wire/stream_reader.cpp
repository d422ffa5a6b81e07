#include "serializer/wire/stream_reader.hpp"

#include <algorithm>

namespace qvm::wire {

std::size_t zero_run(const std::uint8_t* p, const std::uint8_t* end) noexcept {
  const std::uint8_t* const start = p;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != 0) return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(word)) / 8;
    p += 8;
  }
  while (p != end && *p == 0) ++p;
  return static_cast<std::size_t>(p - start);
}

StreamReader::StreamReader(ByteStream& in, std::string_view message_name, std::uint64_t length)
    : in_(in), limit_(length == kToTheEnd ? kToTheEnd : in.offset() + length), message_(message_name) {}

void StreamReader::fail(std::string_view field_name, std::string description) const {
  throw DecodeFailure(message_, field_name, std::move(description));
}

void StreamReader::fail_wire_type(std::string_view field_name, WireType expected) const {
  fail(field_name, "invalid wire type: " + std::string(wire_type_name(wire_type_)) + " (expected " +
                       std::string(wire_type_name(expected)) + ")");
}

bool StreamReader::take(std::uint64_t& value) {
  // Reader reads a varint up to ten bytes or the end of its input.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxVarintBytes, left()));
  std::size_t present = in_.available();
  if (present < wanted) {
    present = in_.want(wanted);
    if (present < wanted && limit_ != kToTheEnd) throw StreamCut{};
  }
  const std::uint8_t* p = in_.pos();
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
  if (limit_ == kToTheEnd ? !in_.more() : in_.offset() >= limit_) return false;
  // One-byte keys (fields 1 to 15) with a valid wire type take the short way.
  if (in_.available() != 0) {
    const std::uint8_t key = *in_.pos();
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
  std::uint64_t key = 0;
  if (!take(key)) throw DecodeFailure("invalid varint");
  if (key > std::numeric_limits<std::uint32_t>::max()) {
    throw DecodeFailure("invalid key value: " + std::to_string(key));
  }
  const std::uint64_t type_number = key & 0x7;
  if (type_number > 5) throw DecodeFailure("invalid wire type value: " + std::to_string(type_number));
  field_ = static_cast<std::uint32_t>(key >> 3);
  if (field_ == 0) throw DecodeFailure("invalid tag value: 0");
  wire_type_ = static_cast<WireType>(type_number);
}

double StreamReader::read_double(std::string_view field_name) {
  expect(field_name, WireType::SixtyFourBit);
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
  if (!is_valid_utf8(as_bytes(out))) fail(field_name, "invalid string value: data is not UTF-8 encoded");
}

void StreamReader::end_list(std::string_view field_name, std::uint64_t list_end) const {
  if (in_.offset() != list_end) fail(field_name, "delimited length exceeded");
}

void StreamReader::skip() {
  if (limit_ != kToTheEnd) {
    skip_value(wire_type_, field_, budget_);
    return;
  }
  // To the end of the stream, a value cut short is past the end of the input.
  try {
    skip_value(wire_type_, field_, budget_);
  } catch (const StreamCut&) {
    throw DecodeFailure("buffer underflow");
  }
}

void StreamReader::skip_value(WireType type, std::uint32_t field, int budget) {
  if (budget <= 0) throw DecodeFailure("recursion limit reached");
  std::uint64_t length = 0;
  switch (type) {
    case WireType::Varint: {
      std::uint64_t ignored = 0;
      if (!take(ignored)) throw DecodeFailure("invalid varint");
      return;
    }
    case WireType::SixtyFourBit:
      length = 8;
      break;
    case WireType::ThirtyTwoBit:
      length = 4;
      break;
    case WireType::LengthDelimited:
      if (!take(length)) throw DecodeFailure("invalid varint");
      break;
    case WireType::StartGroup:
      for (;;) {
        read_key();
        const std::uint32_t inner_field = field_;
        const WireType inner_type = wire_type_;
        if (inner_type == WireType::EndGroup) {
          if (inner_field != field) throw DecodeFailure("unexpected end group tag");
          return;
        }
        skip_value(inner_type, inner_field, budget - 1);
      }
    case WireType::EndGroup:
      throw DecodeFailure("unexpected end group tag");
  }
  if (length > left()) throw DecodeFailure("buffer underflow");
  in_.skip(length);
}

}  // namespace qvm::wire
