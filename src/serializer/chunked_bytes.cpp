#include "serializer/chunked_bytes.hpp"

#include <algorithm>
#include <cstring>

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// Each chunk doubles the one before, from 32 KiB up to 4 MiB: small blobs
// stay small, large ones take few chunks.
constexpr std::size_t kFirstChunk = 32 * 1024;
constexpr std::size_t kLargestChunk = 4 * 1024 * 1024;

}  // namespace

ChunkedBytes ChunkedBytes::adopt(std::unique_ptr<std::uint8_t[]> data, std::size_t size) {
  ChunkedBytes out;
  out.chunks_.push_back(Chunk{std::move(data), size, size});
  out.size_ = size;
  return out;
}

std::span<std::uint8_t> ChunkedBytes::room() {
  if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) {
    const std::size_t capacity =
        chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, 2 * chunks_.back().capacity);
    // Not initialised: pages beyond what is written are never touched.
    chunks_.push_back(Chunk{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), capacity, 0});
  }
  Chunk& last = chunks_.back();
  return {last.data.get() + last.used, last.capacity - last.used};
}

void ChunkedBytes::commit(std::size_t written) {
  if (chunks_.empty() || written > chunks_.back().capacity - chunks_.back().used) {
    internal_fault("chunked bytes: more committed than there was room for");
  }
  chunks_.back().used += written;
  size_ += written;
}

void ChunkedBytes::move_to(std::uint8_t* out) && {
  for (Chunk& chunk : chunks_) {
    if (chunk.used != 0) std::memcpy(out, chunk.data.get(), chunk.used);
    out += chunk.used;
    chunk.data.reset();
  }
  chunks_.clear();
  size_ = 0;
}

}  // namespace qvm
