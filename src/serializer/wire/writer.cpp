#include "serializer/wire/writer.hpp"

#include <cstring>

#include "error/internal_fault.hpp"

namespace qvm::wire {

void Writer::overrun() {
  internal_fault("message writer: the writing pass emits more than the sizing pass counted");
}

void Writer::check_nested(const std::uint8_t* start, std::size_t length) const {
  if (static_cast<std::size_t>(pos_ - start) != length) {
    internal_fault("message writer: a nested message differs between the sizing and writing pass");
  }
}

void Writer::finish() const {
  if (pos_ != end_ || next_length_ != lengths_.size()) {
    internal_fault("message writer: the writing pass differs from the sizing pass");
  }
}

void Writer::bytes(std::uint32_t field, ByteView data, Presence presence) {
  if (data.empty() && presence == Presence::Implicit) return;
  if (sizing_) {
    total_ += key_size(field) + varint_size(data.size()) + data.size();
    return;
  }
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(data.size());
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
  if (sizing_) {
    std::size_t length = 0;
    for (const T& value : values) length += varint_size(to_wire(value));
    record_length(length);
    total_ += key_size(field) + varint_size(length) + length;
    return;
  }
  const std::size_t length = take_length();
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(length);
  ensure_room(length);
  const std::uint8_t* start = pos_;
  std::uint8_t* const list_end = pos_ + length;
  for (const T& value : values) {
    std::uint8_t* next = put_varint(pos_, to_wire(value), list_end);
    if (next == nullptr) overrun();
    pos_ = next;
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

void Writer::packed_bool(std::uint32_t field, std::span<const std::uint8_t> values) {
  // Every bool is one byte, so the length is known without a recorded slot.
  if (values.empty()) return;
  if (sizing_) {
    total_ += key_size(field) + varint_size(values.size()) + values.size();
    return;
  }
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(values.size());
  ensure_room(values.size());
  for (std::uint8_t value : values) *pos_++ = value != 0 ? 1 : 0;
}

void Writer::packed_bool(std::uint32_t field, const std::vector<bool>& values) {
  if (values.empty()) return;
  if (sizing_) {
    total_ += key_size(field) + varint_size(values.size()) + values.size();
    return;
  }
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(values.size());
  ensure_room(values.size());
  for (bool value : values) *pos_++ = value ? 1 : 0;
}

void Writer::packed_double(std::uint32_t field, std::span<const double> values) {
  if (values.empty()) return;
  const std::size_t length = values.size() * 8;
  if (sizing_) {
    total_ += key_size(field) + varint_size(length) + length;
    return;
  }
  put_key(field, WireType::LengthDelimited);
  put_varint_raw(length);
  put_raw(values.data(), length);
}

}  // namespace qvm::wire
