// ChaCha with 12 rounds as a seedable random stream.
//
// The key is eight 32-bit words; the nonce is zero and words 12 and 13 of the
// block hold a 64-bit block counter starting at 0. Output is the block words
// in order; a 64-bit draw is two consecutive words, the first as the low
// half. The stream of a given seed is fixed bit for bit. Blocks are made
// eight at a time (with AVX2 where the processor has it); the batch size
// does not show in the stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvm {

class ChaCha12Rng {
 public:
  using Key = std::array<std::uint32_t, 8>;
  static constexpr std::size_t kBlocksPerRefill = 8;
  static constexpr std::size_t kBufferWords = 16 * kBlocksPerRefill;

  explicit ChaCha12Rng(const Key& key);

  // Key words from a 64-bit seed through the PCG32 step: state = state *
  // 6364136223846793005 + 11634580027462260723, then the PCG output of the
  // advanced state, eight times.
  static ChaCha12Rng from_seed(std::uint64_t seed);

  // Key from 32 bytes of the operating system's random source; a failing
  // source is an internal fault.
  static ChaCha12Rng from_os_entropy();

  static Key key_from_seed(std::uint64_t seed);

  const Key& key() const { return key_; }

  std::uint32_t next_u32() {
    if (index_ >= kBufferWords) refill();
    return buffer_[index_++];
  }

  // The next `count` words, as that many next_u32 calls would give them.
  void fill_u32(std::uint32_t* out, std::size_t count);

  // Two consecutive words, the first as the low half, also where they
  // straddle two refills.
  std::uint64_t next_u64() {
    if (index_ + 1 < kBufferWords) {
      const std::uint64_t lo = buffer_[index_];
      const std::uint64_t hi = buffer_[index_ + 1];
      index_ += 2;
      return (hi << 32) | lo;
    }
    if (index_ + 1 == kBufferWords) {
      const std::uint64_t lo = buffer_[index_];
      refill();
      const std::uint64_t hi = buffer_[0];
      index_ = 1;
      return (hi << 32) | lo;
    }
    refill();
    const std::uint64_t lo = buffer_[0];
    const std::uint64_t hi = buffer_[1];
    index_ = 2;
    return (hi << 32) | lo;
  }

 private:
  // The next kBlocksPerRefill blocks into the buffer.
  void refill();

  Key key_;
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, kBufferWords> buffer_{};
  std::size_t index_ = kBufferWords;
};

}  // namespace qvm
