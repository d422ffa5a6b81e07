/*
 * Builds the envelope bytes that go before a compressed frame, and copies them with the frame when
 * the blob is taken out. around_frame works out both nested lengths from the frame's size alone,
 * so the head is built without reading the frame.
 */
#include "serializer/sealed_blob.hpp"

#include <cstring>

#include "serializer/wire/varint.hpp"
#include "serializer/wire/wire_type.hpp"

namespace qvm {
namespace {

void put_key(Bytes& out, std::uint32_t field, wire::WireType type) {
  std::uint8_t buffer[wire::kMaxVarintBytes];
  out.insert(out.end(), buffer, wire::put_varint(buffer, wire::field_key(field, type)));
}

void put_varint(Bytes& out, std::uint64_t value) {
  std::uint8_t buffer[wire::kMaxVarintBytes];
  out.insert(out.end(), buffer, wire::put_varint(buffer, value));
}

}  // namespace

SealedBlob SealedBlob::around_frame(std::uint32_t version, ChunkedBytes frame) {
  using wire::WireType;
  // SerCompressed { 1 compressed: true, 2 data: frame }; a frame is never empty.
  const std::uint64_t frame_size = frame.size();
  // Key and value of `compressed` (2 bytes), key of `data` (1), the frame's length varint, then
  // the frame. Example: a 300-byte frame has a 2-byte varint, so the layer is 2 + 1 + 2 + 300 =
  // 305.
  const std::uint64_t layer_size = 2 + 1 + wire::varint_size(frame_size) + frame_size;
  // SerVersioned { 1 version (left out when 0), 2 data: the layer }
  Bytes head;
  if (version != 0) {
    put_key(head, 1, WireType::Varint);
    put_varint(head, version);
  }
  put_key(head, 2, WireType::LengthDelimited);
  put_varint(head, layer_size);
  put_key(head, 1, WireType::Varint);
  put_varint(head, 1);
  put_key(head, 2, WireType::LengthDelimited);
  put_varint(head, frame_size);
  return SealedBlob(std::move(head), std::move(frame));
}

void SealedBlob::move_to(std::uint8_t* out) && {
  if (!head_.empty()) std::memcpy(out, head_.data(), head_.size());
  out += head_.size();
  // Frees the head before the frame is copied, so its memory is not held during that copy.
  Bytes().swap(head_);
  std::move(frame_).move_to(out);
}

Bytes SealedBlob::take_bytes() && {
  // A blob without a frame is whole, so its bytes are handed over without a copy.
  if (frame_.size() == 0) return std::move(head_);
  Bytes out(size());
  std::move(*this).move_to(out.data());
  return out;
}

}  // namespace qvm
