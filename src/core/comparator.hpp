// How the left-hand side of a constraint compares with its right-hand side,
// and the tolerant comparison that sample values are tested with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm {

// In-memory codes; stored forms use their own mapping.
enum class Comparator : std::uint8_t {
  Eq = 0,
  Le = 1,
  Ge = 2,
};

// "==", "<=" or ">=".
std::string_view comparator_text(Comparator comparator);

// The comparator of a code, or nothing for a code above 2.
std::optional<Comparator> comparator_from_code(std::uint64_t code);

// The tolerance used where none is given.
inline constexpr double kDefaultTolerance = 1e-6;

// The spacing of 64-bit floats at 1.0 (2^-52): the rounding slack allowed on
// top of the tolerance, scaled by the magnitude of the compared values.
inline constexpr double kFloatSpacingAtOne = 2.220446049250313e-16;

// The tolerance to use: 1e-6 when absent. Throws ModelError(InvalidTolerance)
// unless it is finite and in [0, 1).
double checked_tolerance(std::optional<double> tol);

// True when `violation` (positive: how far the exact comparison missed) is
// within max(|a|, |b|, 1) * 2^-52 + tol. `tol` must already be checked.
bool within_slack(double violation, double a, double b, double tol);

// Comparator::satisfied: the exact comparison of lhs and rhs, or, when that
// fails for finite values, a violation within the slack. The tolerance is
// checked first, so an invalid one fails even where the comparison holds.
bool comparator_satisfied(Comparator comparator, double lhs, double rhs, std::optional<double> tol);

}  // namespace qvm
