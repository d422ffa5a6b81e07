/*
 * Computes the SipHash-1-3 digest of bytes that may be fed in any number of pieces. SipHasher13
 * keeps four state words, a pending word of up to seven bytes, and the running length. write,
 * write_u64_le and write_zeros each leave fewer than eight bytes pending, and each full word goes
 * through one round. State binds references to four words, so one round can update either the
 * members or local copies. finish works on copies.
 */
#include "util/siphash.hpp"

#include <bit>
#include <cstring>

namespace qvm {
namespace {

// Holds references, not values, so round updates whichever four words it was built on.
struct State {
  std::uint64_t& v0;
  std::uint64_t& v1;
  std::uint64_t& v2;
  std::uint64_t& v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

std::uint64_t load_le64(const std::uint8_t* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

// Each key half is XORed with a fixed constant. With both keys zero, the state starts as the bare
// constants.
SipHasher13::SipHasher13(std::uint64_t key0, std::uint64_t key1) noexcept
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t word) noexcept {
  v3_ ^= word;
  State{v0_, v1_, v2_, v3_}.round();
  v0_ ^= word;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) noexcept {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  // Counted up front. In finish only its low eight bits reach the digest.
  total_len_ += n;
  // Fill the pending word first.
  while (tail_len_ != 0 && n != 0) {
    tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_);
    --n;
    // Example: with 5 bytes pending and 5 written, three complete the word here and it is
    // compressed. The last two then start a new pending word below.
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  if (n >= 8) {
    // The state in locals: stores through the members could alias the
    // input bytes, which would keep it in memory across the loop.
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    State state{v0, v1, v2, v3};
    for (; n >= 8; p += 8, n -= 8) {
      const std::uint64_t word = load_le64(p);
      v3 ^= word;
      state.round();
      v0 ^= word;
    }
    v0_ = v0;
    v1_ = v1;
    v2_ = v2;
    v3_ = v3;
  }
  for (; n != 0; --n) tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_++);
}

void SipHasher13::write_zeros(std::uint64_t count) noexcept {
  total_len_ += count;
  // A zero byte adds nothing to the pending word but its place.
  if (tail_len_ != 0) {
    const std::uint64_t room = 8 - tail_len_;
    // Example: with 5 pending and 20 zeros, room is 3 and the word is compressed. That leaves 17,
    // giving two bare rounds and one pending zero byte.
    if (count < room) {
      tail_len_ += static_cast<std::size_t>(count);
      return;
    }
    compress(tail_);
    tail_ = 0;
    tail_len_ = 0;
    count -= room;
  }
  // Each zero word is a bare round: v3 ^= 0 and v0 ^= 0 change nothing.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  State state{v0, v1, v2, v3};
  for (std::uint64_t words = count / 8; words != 0; --words) state.round();
  v0_ = v0;
  v1_ = v1;
  v2_ = v2;
  v3_ = v3;
  tail_len_ = static_cast<std::size_t>(count % 8);  // tail_ is 0 here
}

void SipHasher13::write_u64_le(std::uint64_t value) noexcept {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(bytes);
}

std::uint64_t SipHasher13::finish() const noexcept {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  State state{v0, v1, v2, v3};
  // The length byte goes on top and the pending bytes below. With 11 bytes written and 3 pending,
  // the top byte is 0x0B and those bytes fill the low three.
  const std::uint64_t last = (total_len_ << 56) | tail_;
  v3 ^= last;
  state.round();
  v0 ^= last;
  v2 ^= 0xff;
  state.round();
  state.round();
  state.round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t key0,
                        std::uint64_t key1) noexcept {
  SipHasher13 hasher(key0, key1);
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace qvm
