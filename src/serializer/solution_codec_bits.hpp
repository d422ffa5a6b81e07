// Bit strings of the stored solution layout 1: least significant bit first,
// written 64 bits at a time and read back column by column.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/solution.hpp"
#include "serializer/solution_codec_shared.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::solution_codec {

// Appends bits least significant first, 64 at a time.
class BitWriter {
 public:
  void reserve_bits(std::size_t bits) { bytes_.reserve(bits / 8 + 8); }
  void push(bool bit) { push_word(static_cast<std::uint64_t>(bit), 1); }
  // The low `count` bits of `word` (count 1 to 64; higher bits clear).
  void push_word(std::uint64_t word, unsigned count) {
    word_ |= word << used_;
    if (used_ + count < 64) {
      used_ += count;
      return;
    }
    flush_word();
    const unsigned taken = 64 - used_;
    used_ = count - taken;
    word_ = taken == 64 ? 0 : word >> taken;
  }
  // One bit per value, set where `bit(value)` holds.
  template <typename Bit>
  void push_values(std::span<const double> values, Bit bit) {
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint64_t word = 0;
      for (unsigned b = 0; b < 64; ++b) word |= static_cast<std::uint64_t>(bit(values[i + b])) << b;
      push_word(word, 64);
    }
    for (; i < n; ++i) push(bit(values[i]));
  }
  Bytes finish() && {
    for (unsigned b = 0; b < used_; b += 8) bytes_.push_back(static_cast<std::uint8_t>(word_ >> b));
    return std::move(bytes_);
  }

 private:
  void flush_word() {
    std::uint8_t out[8];
    std::memcpy(out, &word_, 8);
    bytes_.insert(bytes_.end(), out, out + 8);
    word_ = 0;
  }
  Bytes bytes_;
  std::uint64_t word_ = 0;
  unsigned used_ = 0;
};

inline bool bit_at(ByteView bits, std::size_t i) { return ((bits[i >> 3] >> (i & 7)) & 1) != 0; }

// min(count * per_item, 8 * bytes), without overflow: the number of bits a
// stored count may claim from a bit string of `bytes` bytes.
inline std::size_t claimed_bits(std::uint64_t count, std::uint64_t per_item, std::size_t bytes) {
  const unsigned __int128 claimed = static_cast<unsigned __int128>(count) * per_item;
  const unsigned __int128 present = static_cast<unsigned __int128>(bytes) * 8;
  return static_cast<std::size_t>(std::min(claimed, present));
}

// A running cursor over the unpacked bits of one bit-string field.
class BitColumns {
 public:
  BitColumns(ByteView bits, std::uint64_t columns, std::uint64_t samples, std::string_view field)
      : bits_(bits), limit_(claimed_bits(columns, samples, bits.size())), field_(field) {}

  // A Binary or Spin column of the next `n` bits.
  SampleColumn take(SampleKind kind, std::size_t n) {
    if (n > limit_ - offset_) fail(field_, "columns run past the stored values");
    SampleColumn column = SampleColumn::from_bits(kind, bits_, offset_, n);
    offset_ += n;
    return column;
  }

 private:
  ByteView bits_;
  std::size_t limit_;
  std::size_t offset_ = 0;
  std::string_view field_;
};

}  // namespace qvm::solution_codec
