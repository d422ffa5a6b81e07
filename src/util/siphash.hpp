// SipHash-1-3: one compression round per 8-byte word, three finalisation
// rounds, 64-bit output. The model hash uses it with both keys zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvm {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t key0 = 0, std::uint64_t key1 = 0) noexcept;

  // Feeds bytes; feeding a string in pieces gives the same digest as feeding it whole.
  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write_u64_le(std::uint64_t value) noexcept;
  // Feeds `count` zero bytes without reading any: a zero word leaves only
  // the round to run, so long runs cost one round per eight bytes.
  void write_zeros(std::uint64_t count) noexcept;

  // The digest of everything written so far; the hasher stays usable.
  std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t word) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;       // pending bytes, little-endian
  std::size_t tail_len_ = 0;     // 0..7
  std::uint64_t total_len_ = 0;  // bytes written, modulo 2^64
};

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t key0 = 0,
                        std::uint64_t key1 = 0) noexcept;

}  // namespace qvm
