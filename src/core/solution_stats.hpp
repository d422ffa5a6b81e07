// Summaries of a solution: its best feasible samples, the conditional value
// at risk, Boltzmann-weighted and count-weighted means, the feasible share
// and the most violated constraint.
//
// Failures are ModelError::Computation with the texts callers show. The
// per-sample vectors are walked over their common length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/solution.hpp"

namespace qvm {

// The rows of every feasible sample whose objective value equals the best
// one (the smallest for Min, the largest for Max, under the IEEE total
// order) up to a relative tolerance of one machine epsilon, in row order.
// Nothing when there are no feasibility flags, no objective values or no
// feasible row. A best value that is not finite matches exactly the rows of
// that value.
std::optional<std::vector<std::size_t>> best_rows(const Solution& solution);

// The row of the first best sample, as best_rows finds it.
std::optional<std::size_t> best_row(const Solution& solution);

// The mean of the ceil(alpha * n) smallest values (every entry counts once).
// alpha must lie in (0, 1]; NaN for an empty vector.
double conditional_value_at_risk(const Solution& solution, double alpha, ValueSource source);

// sum(v c e^(-beta v)) / sum(c e^(-beta v)). beta must be finite and not
// negative. When the plain sums overflow, the exponents are shifted by the
// extreme value so the result stays finite; ordinary results are the plain
// formula bit for bit. NaN for an empty vector.
double temperature_weighted(const Solution& solution, double beta, ValueSource source);

// The count-weighted mean of the values; NaN for an empty vector.
double expectation_value(const Solution& solution, ValueSource source);

// The counts of the feasible rows over all counts; NaN without rows.
double feasibility_ratio(const Solution& solution);

// The name of a constraint with the most rows that violate it.
std::string highest_constraint_violation(const Solution& solution);

}  // namespace qvm
