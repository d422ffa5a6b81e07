/*
 * Reads the real-time clock, converts between doubles of seconds and Instant or Duration records,
 * and combines Timing records. Conversions and differences are done in 128-bit integer
 * nanoseconds, so no step overflows. from_epoch_seconds splits the double into its integer
 * mantissa and exponent, rounds to whole nanoseconds exactly, and then splits the count into
 * seconds and a fraction, borrowing a second for instants before the epoch.
 */
#include "core/timing.hpp"

#include <time.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

using Int128 = __int128;

constexpr Int128 total_nanos(const Instant& t) {
  return static_cast<Int128>(t.seconds) * kNanosPerSecond + t.nanos;
}

// |x| * 1e9 rounded to the nearest integer, ties to even, computed exactly.
// Requires |x| < 2^63.
unsigned __int128 rounded_nanos_of_magnitude(double x) {
  // The sign is dropped here: the exponent field is the bits above 52 and the stored mantissa is
  // the low 52 bits.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(x));
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;  // |x| = mantissa * 2^exponent
  // Subnormals have no implicit leading bit and a fixed exponent of -1074.
  if (biased == 0) {
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  // mantissa < 2^53 and 1e9 < 2^30: the product fits in 83 bits.
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kNanosPerSecond;
  if (exponent >= 0) return product << exponent;  // exponent <= 10 as |x| < 2^63
  const int shift = -exponent;
  // This also keeps the shifts below 128 bits: product < 2^83 is under half of 2^shift, so the
  // result would round to 0 anyway.
  if (shift >= 100) return 0;  // far below half a nanosecond
  const unsigned __int128 whole = product >> shift;
  const unsigned __int128 rest = product - (whole << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  // Ties to even: an exact half rounds up only when the whole part is odd.
  if (rest > half || (rest == half && (whole & 1) != 0)) return whole + 1;
  return whole;
}

}  // namespace

Instant Instant::now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) internal_fault("the real-time clock cannot be read");
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::optional<Instant> Instant::from_epoch_seconds(double seconds) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // NaN fails the comparison as well as infinities, so both give nothing.
  if (!(std::fabs(seconds) < kLimit)) return std::nullopt;
  const unsigned __int128 nanos = rounded_nanos_of_magnitude(seconds);
  const auto whole = static_cast<std::uint64_t>(nanos / kNanosPerSecond);
  const auto part = static_cast<std::uint32_t>(nanos % kNanosPerSecond);
  if (whole > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto s = static_cast<std::int64_t>(whole);
  // A -0.0, or a tiny negative that rounds to zero, gives {0, 0}, not a negative zero second.
  if (!std::signbit(seconds) || (whole == 0 && part == 0)) return Instant{s, part};
  // Before the epoch: borrow one second for a non-zero fraction.
  if (part == 0) return Instant{-s, 0};
  // Example -0.25: nanos 250000000, whole 0, so the result is {-1, 750000000}.
  return Instant{-s - 1, kNanosPerSecond - part};
}

double Instant::epoch_seconds() const {
  return static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
}

double Duration::total_seconds() const {
  return static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
}

Timing Timing::since(Instant start) { return Timing{start, Instant::now(), std::nullopt}; }

Duration Timing::elapsed() const {
  // Second differences up to 2^64 times 1e9 still fit in 128 bits.
  const Int128 diff = total_nanos(end) - total_nanos(start);
  if (diff < 0) throw ModelError(ErrorKind::Internal, "second time provided was later than self");
  // At most (2^64) seconds apart, so the whole seconds fit.
  return Duration{static_cast<std::uint64_t>(diff / kNanosPerSecond),
                  static_cast<std::uint32_t>(diff % kNanosPerSecond)};
}

bool Timing::eq(const Timing& a, const Timing& b) {
  if (a.start != b.start || a.end != b.end) return false;
  if (a.qpu.has_value() != b.qpu.has_value()) return false;
  return !a.qpu.has_value() || *a.qpu == *b.qpu;
}

Timing Timing::merged(const Timing& a, const Timing& b) {
  Timing out{std::min(a.start, b.start), std::max(a.end, b.end), a.qpu};
  // The QPU time of a is kept when b has none.
  if (b.qpu.has_value()) out.qpu = a.qpu.has_value() ? *a.qpu + *b.qpu : *b.qpu;
  return out;
}

}  // namespace qvm
