#include "serializer/wire/byte_sink.hpp"

#include <algorithm>

namespace qvm::wire {
namespace {

// Zero-initialised storage: its pages are never written.
constexpr std::size_t kZeroBlock = 64 * 1024;
const std::uint8_t kZeros[kZeroBlock] = {};

}  // namespace

void ByteSink::put_zeros(std::uint64_t count) {
  while (count != 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeroBlock));
    put(ByteView(kZeros, n));
    count -= n;
  }
}

}  // namespace qvm::wire
