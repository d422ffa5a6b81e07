/*
 * Builds the closed-range uniform samplers. The integer factory precomputes the width and
 * rejection threshold that UniformInt::sample uses. The real factory picks a scale so the largest
 * unit draw stays at or below high, and sample maps 52 random bits through it. Empty or non-finite
 * ranges throw a RandomSampling ModelError.
 */
#include "util/uniform.hpp"

#include <bit>
#include <cmath>

#include "error/model_error.hpp"

namespace qvm {
namespace {

[[noreturn]] void fail(const char* reason) { throw ModelError(ErrorKind::RandomSampling, reason); }

constexpr const char* kEmptyRange = "low > high (or equal if exclusive) in uniform distribution";

}  // namespace

UniformInt UniformInt::inclusive(std::int64_t low, std::int64_t high) {
  if (high < low) fail(kEmptyRange);
  const std::uint64_t range = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
  // Unsigned wraparound turns 0 - range into 2^64 - range, so with range 3 the threshold is 1.
  // Range 0 means all 2^64 values, which need no rejection.
  const std::uint64_t threshold = range == 0 ? 0 : (0 - range) % range;
  return UniformInt(low, range, threshold);
}

UniformReal UniformReal::inclusive(double low, double high) {
  if (!(low <= high)) fail(kEmptyRange);
  constexpr double kMaxUnit = 1.0 - 2.220446049250313e-16;  // the largest u
  double scale = (high - low) / kMaxUnit;
  if (!std::isfinite(scale)) fail("Non-finite range in uniform distribution");
  while (scale * kMaxUnit + low > high) scale = std::nextafter(scale, -INFINITY);
  return UniformReal(low, scale);
}

double UniformReal::sample(ChaCha12Rng& rng) const {
  const std::uint64_t v = rng.next_u64();
  const double one_to_two = std::bit_cast<double>((v >> 12) | 0x3FF0000000000000ULL);
  return (one_to_two - 1.0) * scale_ + low_;
}

}  // namespace qvm
