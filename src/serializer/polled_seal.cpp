#include "serializer/polled_seal.hpp"

#include <algorithm>

#include "util/interrupt.hpp"

namespace qvm {
namespace {

// A piece compresses in well under a millisecond, zeros in a fraction of it.
constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

void PolledSink::put(ByteView bytes) {
  while (!bytes.empty()) {
    const ByteView piece = bytes.first(std::min(bytes.size(), kPiece));
    inner_.put(piece);
    poll_interrupt(static_cast<std::int64_t>(piece.size()));
    bytes = bytes.subspan(piece.size());
  }
}

void PolledSink::put_zeros(std::uint64_t count) {
  while (count != 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
    inner_.put_zeros(piece);
    poll_interrupt(static_cast<std::int64_t>(piece));
    count -= piece;
  }
}

}  // namespace qvm
