// Where a streamed message goes: a compressor, a hasher, a file. The
// message writer hands it the bytes in order, in pieces of any size.
#pragma once

#include <cstdint>

#include "serializer/wire/bytes.hpp"

namespace qvm::wire {

class ByteSink {
 public:
  virtual void put(ByteView bytes) = 0;
  // `count` zero bytes. By default they are put from a shared block of
  // zeros; a sink that can take a run without its bytes does so.
  virtual void put_zeros(std::uint64_t count);

 protected:
  ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
  ~ByteSink() = default;
};

}  // namespace qvm::wire
