// A byte string kept in chunks that grow with it: appending never copies
// what is already there, and nothing is sized for a worst case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qvm {

class ChunkedBytes {
 public:
  // `size` bytes already written at `data`, as the first chunk.
  static ChunkedBytes adopt(std::unique_ptr<std::uint8_t[]> data, std::size_t size);

  // Room at the end for at least one byte; commit() takes what was written.
  std::span<std::uint8_t> room();
  void commit(std::size_t written);

  std::size_t size() const noexcept { return size_; }
  // Copies the bytes to `out` (size() bytes), releasing each chunk once it
  // is copied; the value is empty afterwards.
  void move_to(std::uint8_t* out) &&;

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

}  // namespace qvm
