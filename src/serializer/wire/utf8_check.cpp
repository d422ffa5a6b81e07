#include "serializer/wire/utf8_check.hpp"

#include <cstring>

namespace qvm::wire {
namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(ByteView bytes) noexcept {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    const std::ptrdiff_t left = end - p;
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !is_continuation(p[1])) return false;
      p += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3) return false;
      const std::uint8_t second = p[1];
      // E0 needs A0..BF (no overlong forms); ED needs 80..9F (no surrogates).
      const bool second_ok = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                             : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                            : is_continuation(second);
      if (!second_ok || !is_continuation(p[2])) return false;
      p += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4) return false;
      const std::uint8_t second = p[1];
      // F0 needs 90..BF (no overlong forms); F4 needs 80..8F (at most U+10FFFF).
      const bool second_ok = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                             : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                            : is_continuation(second);
      if (!second_ok || !is_continuation(p[2]) || !is_continuation(p[3])) return false;
      p += 4;
    } else {
      return false;  // continuation byte as lead, C0, C1, F5..FF
    }
  }
  return true;
}

}  // namespace qvm::wire
