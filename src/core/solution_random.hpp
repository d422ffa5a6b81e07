// Random solutions drawn from a seeded ChaCha12 stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/sample_column.hpp"
#include "core/sense.hpp"
#include "core/solution.hpp"

namespace qvm {

// One variable to draw: its column name and kind, and its bounds (nothing
// for an unbounded side). Binary and Spin ignore the bounds.
struct RandomVariable {
  std::string name;
  SampleKind kind = SampleKind::Binary;
  std::optional<double> lower;
  std::optional<double> upper;
};

// n samples of the variables, drawn column by column in the given order:
// Binary and Spin from the top bit of a 32-bit draw (set: 1, else 0 or -1),
// Integer uniform over [lower, upper] (unbounded sides: the limits of
// signed 64-bit), Real uniform over [lower, upper] (unbounded sides: the
// largest finite float, which has no finite range). With a seed the stream
// is keyed from it, otherwise from the system random source. Counts are
// ones, the timing spans the call, and the result is aggregated. Throws
// ModelError::RandomSampling for bounds that give no range. `start` is the
// start of the timing (the clock read now when absent).
Solution random_solution(std::span<const RandomVariable> variables, std::size_t n,
                         std::optional<std::uint64_t> seed, Sense sense,
                         std::optional<Instant> start = std::nullopt);

}  // namespace qvm
