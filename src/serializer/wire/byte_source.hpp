// Where a streamed message comes from: a decompressor, for example. A reader
// asks for the next bytes, in pieces of any size, until there are none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvm::wire {

class ByteSource {
 public:
  // Writes the next bytes into `room` (not empty) and returns their count;
  // 0 once the message has ended.
  virtual std::size_t read(std::span<std::uint8_t> room) = 0;

 protected:
  ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
  ~ByteSource() = default;
};

}  // namespace qvm::wire
