// The timing of one run: two wall-clock instants and an optional QPU time.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace qvm {

inline constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// A wall-clock instant: whole seconds since the Unix epoch (negative before
// it) plus nanoseconds in [0, 1e9). -0.25 s is {-1, 750000000}.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  // The real-time clock, read now.
  static Instant now();

  // The epoch plus `seconds`, rounded to the nearest nanosecond (ties to
  // even). Nothing when `seconds` is NaN, infinite or beyond the range of
  // whole seconds this record holds.
  static std::optional<Instant> from_epoch_seconds(double seconds);

  // Whole seconds plus nanoseconds / 1e9: the stored form.
  double epoch_seconds() const;

  // Ordered by seconds, then nanoseconds.
  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

// A non-negative span of time.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  // Seconds as a float, then plus nanoseconds / 1e9.
  double total_seconds() const;

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

struct Timing {
  Instant start;
  Instant end;
  std::optional<double> qpu;

  // A timing from `start` to the clock's present reading, without QPU time.
  static Timing since(Instant start);

  // `end` minus `start`. Throws ModelError(Internal) when `end` lies before
  // `start`; equal instants give zero. Never overflows, whatever the instants.
  Duration elapsed() const;

  // Equal instants to the nanosecond, and QPU times both absent or both
  // present and equal as floats (a NaN QPU time equals nothing).
  static bool eq(const Timing& a, const Timing& b);

  // The timing of two concatenated runs: the earlier start, the later end,
  // and the sum of the QPU times that are present (absent when neither is).
  static Timing merged(const Timing& a, const Timing& b);
};

}  // namespace qvm
