/*
 * Turns comparators into text and back from in-memory codes, checks tolerances, and tests a
 * comparison of two sample values: comparator_satisfied checks the tolerance first, tries the
 * exact comparison, and falls back to within_slack only when both values are finite.
 */
#include "core/comparator.hpp"

#include <algorithm>
#include <cmath>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {

std::string_view comparator_text(Comparator comparator) {
  switch (comparator) {
    case Comparator::Eq:
      return "==";
    case Comparator::Le:
      return "<=";
    case Comparator::Ge:
      return ">=";
  }
  internal_fault("invalid comparator code");
}

std::optional<Comparator> comparator_from_code(std::uint64_t code) {
  if (code > 2) return std::nullopt;
  return static_cast<Comparator>(code);
}

double checked_tolerance(std::optional<double> tol) {
  const double t = tol.value_or(kDefaultTolerance);
  // Written so that NaN fails too.
  if (!(std::isfinite(t) && t >= 0.0 && t < 1.0)) {
    throw ModelError(ErrorKind::InvalidTolerance, "tol must be in [0.0, 1.0).");
  }
  return t;
}

bool within_slack(double violation, double a, double b, double tol) {
  const double scale = std::max({std::fabs(a), std::fabs(b), 1.0});
  // Example: a = 1e6, b = 0 and tol = 1e-6 allow a violation of about 2.2e-10 + 1e-6.
  return scale * kFloatSpacingAtOne + tol >= violation;
}

bool comparator_satisfied(Comparator comparator, double lhs, double rhs, std::optional<double> tol) {
  const double t = checked_tolerance(tol);
  double violation = 0.0;
  switch (comparator) {
    case Comparator::Eq:
      if (lhs == rhs) return true;
      violation = std::fabs(lhs - rhs);
      break;
    case Comparator::Le:
      if (lhs <= rhs) return true;
      violation = lhs - rhs;
      break;
    case Comparator::Ge:
      if (lhs >= rhs) return true;
      violation = rhs - lhs;
      break;
    default:
      internal_fault("invalid comparator code");
  }
  // This is reached only after the exact test failed, so an infinite or NaN side fails here; its
  // violation would be infinite or NaN.
  if (!std::isfinite(lhs) || !std::isfinite(rhs)) return false;
  return within_slack(violation, lhs, rhs, t);
}

}  // namespace qvm
