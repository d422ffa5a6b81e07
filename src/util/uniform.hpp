// Uniform draws from a ChaCha12Rng over closed ranges.
#pragma once

#include <cstdint>

#include "util/chacha.hpp"

namespace qvm {

// Uniform over the integers [low, high], by widening multiplication with
// rejection of the biased low products.
class UniformInt {
 public:
  // Throws ModelError(RandomSampling) when high < low.
  static UniformInt inclusive(std::int64_t low, std::int64_t high);

  std::int64_t sample(ChaCha12Rng& rng) const {
    if (range_ == 0) return static_cast<std::int64_t>(rng.next_u64());  // all 2^64 values
    for (;;) {
      const std::uint64_t v = rng.next_u64();
      const unsigned __int128 product = static_cast<unsigned __int128>(v) * range_;
      const auto lo = static_cast<std::uint64_t>(product);
      if (lo >= threshold_) {
        const auto hi = static_cast<std::uint64_t>(product >> 64);
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(low_) + hi);
      }
    }
  }

 private:
  UniformInt(std::int64_t low, std::uint64_t range, std::uint64_t threshold)
      : low_(low), range_(range), threshold_(threshold) {}

  std::int64_t low_;
  std::uint64_t range_;      // high - low + 1; 0 stands for 2^64
  std::uint64_t threshold_;  // (2^64 - range) mod range
};

// Uniform over the floats [low, high]: u * scale + low with u in [0, 1) made
// from the upper 52 bits of a 64-bit draw, and scale lowered until the
// largest u cannot pass high.
class UniformReal {
 public:
  // Throws ModelError(RandomSampling) when not low <= high, or when the range
  // has no finite scale.
  static UniformReal inclusive(double low, double high);

  double sample(ChaCha12Rng& rng) const;

  double scale() const { return scale_; }

 private:
  UniformReal(double low, double scale) : low_(low), scale_(scale) {}

  double low_;
  double scale_;
};

}  // namespace qvm
