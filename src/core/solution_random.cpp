/*
 * Draws random solutions, one column per variable, all taken in order from a single ChaCha12
 * stream, so the same seed reproduces the whole table. Binary and Spin come from the top bits of
 * 32-bit words, and Integer and Real from uniform distributions over the variable's bounds.
 * from_random collects the sampleable variables of an environment; random_solution draws the
 * columns, records the timing and aggregates duplicate rows.
 */
#include "core/solution_random.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "util/chacha.hpp"
#include "util/uniform.hpp"

namespace qvm {
namespace {

// A bound as a signed 64-bit integer (truncated toward zero), refused
// outside [-2^63, 2^63) and when NaN.
std::int64_t integer_bound(std::optional<double> bound, std::int64_t unbounded) {
  if (!bound) return unbounded;
  const double v = *bound;
  // The negated comparison also rejects NaN. 2^63 is refused because it lies one past INT64_MAX:
  // 1e19 throws, while -9223372036854775808.0 maps exactly to INT64_MIN.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
    throw ModelError(ErrorKind::RandomSampling, "unexpected bounds.");
  }
  return static_cast<std::int64_t>(v);
}

// One 32-bit draw per value: 1 when its top bit is set, else `clear`.
SampleColumn draw_top_bits(ChaCha12Rng& rng, std::size_t n, SampleKind kind, double clear) {
  std::vector<double> values(n);
  // The top bit is 0 or 1. Binary has clear 0 and step 1, giving 0 or 1; Spin has clear -1 and
  // step 2, giving -1 or 1.
  const double step = 1.0 - clear;
  std::uint32_t words[512];
  // Words are taken from the stream in chunks of 512, and the last chunk asks for only the words
  // still needed.
  for (std::size_t begin = 0; begin < n; begin += std::size(words)) {
    const std::size_t count = std::min(n - begin, std::size(words));
    rng.fill_u32(words, count);
    double* out = values.data() + begin;
    for (std::size_t i = 0; i < count; ++i) out[i] = clear + step * static_cast<double>(words[i] >> 31);
  }
  return SampleColumn::exact(kind, std::move(values));
}

SampleColumn draw_integers(ChaCha12Rng& rng, std::size_t n, const RandomVariable& var) {
  const std::int64_t low = integer_bound(var.lower, INT64_MIN);
  const std::int64_t high = integer_bound(var.upper, INT64_MAX);
  const UniformInt uniform = UniformInt::inclusive(low, high);
  // Integers near 2^63 - 1 round up to 2^63 as floats, one past what an
  // integer column holds; they are kept at the largest float below it.
  constexpr double kTop = 9223372036854774784.0;
  return SampleColumn::drawn(SampleKind::Integer, n,
                             [&] { return std::fmin(static_cast<double>(uniform.sample(rng)), kTop); });
}

SampleColumn draw_reals(ChaCha12Rng& rng, std::size_t n, const RandomVariable& var) {
  const double high = var.upper.value_or(DBL_MAX);
  const double low = var.lower.value_or(-DBL_MAX);
  const UniformReal uniform = UniformReal::inclusive(low, high);
  return SampleColumn::drawn(SampleKind::Real, n, [&] { return uniform.sample(rng); });
}

SampleColumn draw_column(ChaCha12Rng& rng, std::size_t n, const RandomVariable& var) {
  switch (var.kind) {
    case SampleKind::Binary:
      return draw_top_bits(rng, n, SampleKind::Binary, 0.0);
    case SampleKind::Spin:
      return draw_top_bits(rng, n, SampleKind::Spin, -1.0);
    case SampleKind::Integer:
      return draw_integers(rng, n, var);
    case SampleKind::Real:
      return draw_reals(rng, n, var);
  }
  // Reached only when the kind holds a value outside the four handled enumerators.
  internal_fault("invalid sample kind");
}

}  // namespace

Solution random_solution(std::span<const RandomVariable> variables, std::size_t n,
                         std::optional<std::uint64_t> seed, Sense sense, std::optional<Instant> start) {
  // The clock is read before the generator is seeded, so the timing covers the whole draw.
  if (!start) start = Instant::now();
  ChaCha12Rng rng = seed ? ChaCha12Rng::from_seed(*seed) : ChaCha12Rng::from_os_entropy();
  Solution solution(sense);
  solution.set_counts(std::vector<std::uint64_t>(n, 1));
  for (const RandomVariable& var : variables) solution.insert_column(var.name, draw_column(rng, n, var));
  solution.set_timing(Timing::since(*start));
  // Aggregating merges identical rows and sums their counts, so the result can have fewer than n
  // rows. For example, two Binary variables with n = 10 give at most 4 rows.
  solution.aggregate();
  return solution;
}

Solution Solution::from_random(const ArcEnv& env, std::size_t n, std::optional<std::uint64_t> seed,
                               Sense sense) {
  // The clock is read first, so walking the environment counts toward the timing passed on.
  const Instant start = Instant::now();
  auto side = [](const Bound& bound) {
    return bound.is_value() ? std::optional<double>(bound.value) : std::nullopt;
  };
  std::vector<RandomVariable> variables;
  for (const VarRef& var : env.variables()) {
    const std::optional<SampleKind> kind = sample_kind_of(var.vtype());
    // A variable type with no sample kind gets no column at all.
    if (!kind) continue;
    const Bounds bounds = var.bounds();
    variables.push_back(RandomVariable{var.name(), *kind, side(bounds.lower), side(bounds.upper)});
  }
  return random_solution(variables, n, seed, sense, start);
}

}  // namespace qvm
