/*
 * Computes statistics of an evaluated solution: the best feasible rows, the mean of the lowest
 * alpha share of values, Boltzmann-weighted and count-weighted means, the feasible share of
 * counts, and the most violated constraint. Value-based statistics read the objective values or
 * the raw energies and throw ModelError::Computation when that source is absent. Floats are ranked
 * through a signed integer key in IEEE total order, so NaN and signed zeros have a fixed place.
 */
#include "core/solution_stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "error/model_error.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

[[noreturn]] void computation_error(std::string detail) {
  throw ModelError(ErrorKind::Computation, std::move(detail));
}

// A key whose signed order is the IEEE 754 total order of the floats.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  // A negative float has its sign bit set, so its bits are negative. XOR with INT64_MAX flips the
  // other 63 bits and reverses their order, which puts -2.0 below -1.0. -0.0 becomes key -1, just
  // below the key 0 of +0.0.
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

double from_total_order_key(std::int64_t key) {
  // XOR is its own inverse, and it keeps the sign, so this exactly undoes total_order_key.
  return std::bit_cast<double>(key < 0 ? key ^ std::numeric_limits<std::int64_t>::max() : key);
}

const std::vector<double>& values_or_fail(const Solution& solution, ValueSource source) {
  const auto& values = solution.values_of(source);
  if (!values) computation_error("Field '" + std::string(value_source_text(source)) + "' not evaluated.");
  return *values;
}

// An infinite value is never near a finite best, though their distance and
// magnitude are both infinite: either side not finite asks for equality.
bool near_best(double v, double best) {
  // Infinities and NaN compare by their keys, so +inf matches only +inf.
  if (!std::isfinite(best) || !std::isfinite(v)) return total_order_key(v) == total_order_key(best);
  const double d = std::fabs(v - best);
  const double magnitude = std::isnan(v) ? std::fabs(best) : std::max(std::fabs(v), std::fabs(best));
  // The test allows one epsilon absolutely near zero and a relative margin otherwise. For best
  // 1000 and v 1000 + 1e-13, d is about 1.1e-13, below 1000 * 2.2e-16, so v counts as best.
  return d <= kEpsilon || d <= magnitude * kEpsilon;
}

}  // namespace

std::optional<std::vector<std::size_t>> best_rows(const Solution& solution) {
  const auto& feasible = solution.feasible();
  const auto& values = solution.obj_values();
  if (!feasible || !values) return std::nullopt;
  // Only the rows that both vectors cover are read.
  const std::size_t m = std::min(feasible->size(), values->size());
  const bool maximise = solution.sense() == Sense::Max;
  // Branch-free: an infeasible row takes the key that never wins (the
  // extreme key itself is a float's, so it decodes back to a value).
  const std::int64_t never =
      maximise ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  std::int64_t best_key = never;
  bool any = false;
  const double* v = values->data();
  for (std::size_t i = 0; i < m; ++i) {
    const bool f = (*feasible)[i];
    any |= f;
    // An infeasible row gets `never`, which loses to every feasible key under min or max.
    const std::int64_t key = f ? total_order_key(v[i]) : never;
    best_key = maximise ? std::max(best_key, key) : std::min(best_key, key);
  }
  if (!any) return std::nullopt;
  const double best = from_total_order_key(best_key);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < m; ++i) {
    // Every row within the tolerance is returned, in row order.
    if (near_best(v[i], best) && (*feasible)[i]) rows.push_back(i);
  }
  return rows;
}

std::optional<std::size_t> best_row(const Solution& solution) {
  auto rows = best_rows(solution);
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front();
}

double conditional_value_at_risk(const Solution& solution, double alpha, ValueSource source) {
  // The negated test also rejects NaN.
  if (!(alpha > 0.0 && alpha <= 1.0)) computation_error("alpha not in (0, 1], is " + float_to_text(alpha));
  const auto& values = values_or_fail(solution, source);
  const std::size_t n = values.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  // For example, alpha 0.25 with n = 10 gives k = 3: the mean of the three smallest values in
  // total order.
  auto k = static_cast<std::size_t>(std::ceil(alpha * static_cast<double>(n)));
  k = std::clamp<std::size_t>(k, 1, n);
  std::vector<std::int64_t> keys(n);
  std::transform(values.begin(), values.end(), keys.begin(), total_order_key);
  // nth_element places the k smallest keys first, in unspecified order, which does not affect
  // which values are summed.
  std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(k - 1), keys.end());
  // Starting from -0.0 keeps a sum of negative zeros at -0.0.
  double sum = -0.0;
  for (std::size_t i = 0; i < k; ++i) {
    sum += from_total_order_key(keys[i]);
  }
  return (1.0 / static_cast<double>(k)) * sum;
}

double temperature_weighted(const Solution& solution, double beta, ValueSource source) {
  // Negative, infinite and NaN beta are rejected.
  if (!(std::isfinite(beta) && beta >= 0.0)) {
    computation_error("beta needs to be >= 0, is " + float_to_text(beta));
  }
  const auto& values = values_or_fail(solution, source);
  const auto& counts = solution.counts();
  const std::size_t m = std::min(values.size(), counts.size());
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  auto weighted = [&](double shift) {
    double numerator = 0.0;
    double denominator = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      // The shift cancels in the ratio, so it changes only range and rounding, not the result in
      // exact arithmetic.
      const double w = static_cast<double>(counts[i]) * std::exp(values[i] * (-beta) - shift);
      numerator += values[i] * w;
      denominator += w;
    }
    return numerator / denominator;
  };
  const double plain = weighted(0.0);
  if (std::isfinite(plain)) return plain;
  // The exponents overflow or all underflow: shift them by the largest one.
  double shift = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < m; ++i) {
    const double exponent = values[i] * (-beta);
    // Rows with zero count or an infinite exponent are not used to choose the shift.
    if (std::isfinite(exponent) && counts[i] != 0) shift = std::max(shift, exponent);
  }
  // With no usable exponent, shifting cannot help, so the unshifted result is returned, possibly
  // NaN.
  if (!std::isfinite(shift)) return plain;
  // For example, beta 1 with values -1000 and -999: exp(1000) overflows and inf/inf is NaN, but a
  // shift of 1000 gives finite weights 1 and exp(-1).
  return weighted(shift);
}

double expectation_value(const Solution& solution, ValueSource source) {
  const auto& values = values_or_fail(solution, source);
  const auto& counts = solution.counts();
  const std::size_t m = std::min(values.size(), counts.size());
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  double numerator = 0.0;
  double denominator = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const auto c = static_cast<double>(counts[i]);
    numerator += values[i] * c;
    denominator += c;
  }
  // If all counts are zero, this is 0/0 and the result is NaN.
  return numerator / denominator;
}

double feasibility_ratio(const Solution& solution) {
  const auto& feasible = solution.feasible();
  if (!feasible) computation_error("feasible is not set.");
  const auto& counts = solution.counts();
  const std::size_t m = std::min(feasible->size(), counts.size());
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  // Each count fits 64 bits, their sum need not: 128 bits hold the sum of
  // any number of rows that fits in memory. The conversion rounds the exact
  // sum, so sums within 64 bits give the same floats as before.
  unsigned __int128 good = 0;
  unsigned __int128 total = 0;
  for (std::size_t i = 0; i < m; ++i) {
    total += counts[i];
    if ((*feasible)[i]) good += counts[i];
  }
  // If all counts are zero, this is 0/0 and the result is NaN.
  return static_cast<double>(good) / static_cast<double>(total);
}

std::string highest_constraint_violation(const Solution& solution) {
  const auto& constraints = solution.constraints();
  // Because an empty map throws here, `worst` is set by the loop before it is read.
  if (constraints.empty()) computation_error("constraints is not set.");
  const std::string* worst = nullptr;
  std::size_t worst_count = 0;
  for (const auto& [name, flags] : constraints) {
    const auto violated = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), false));
    // The strict comparison keeps the first name in map order when violation counts tie.
    if (worst == nullptr || violated > worst_count) {
      worst = &name;
      worst_count = violated;
    }
  }
  return *worst;
}

}  // namespace qvm
