/*
 * Resolves the bounds requested for a new variable against its type. An absent request takes the
 * type's defaults, and Binary or Spin rejects any explicit request. A side not given falls back to
 * 0 below, and above to 1 for InvertedBinary or unbounded otherwise. For Integer, each finite side
 * must then be whole, or ModelError(InvalidBounds) names the failing sides.
 */
#include "core/bounds.hpp"

#include <cmath>
#include <string>

#include "error/model_error.hpp"

namespace qvm {
namespace {

// Whole when x minus x truncated towards zero is 0: infinities and NaN are not.
bool is_whole(double x) { return x - std::trunc(x) == 0.0; }

[[noreturn]] void fail_integer(const char* side) {
  throw ModelError(ErrorKind::InvalidBounds, std::string("Invalid ") + side + " bound for integer variable.");
}

// An unbounded side is never checked. With both sides finite, both bad sides go into one error,
// e.g. [0.5, 2.5] fails as "lower and upper".
void check_integer_bounds(const Bounds& b) {
  if (b.lower.is_unbounded()) {
    if (b.upper.is_value() && !is_whole(b.upper.value)) fail_integer("upper");
    return;
  }
  if (b.upper.is_unbounded()) {
    if (!is_whole(b.lower.value)) fail_integer("lower");
    return;
  }
  const bool lower_ok = is_whole(b.lower.value);
  const bool upper_ok = is_whole(b.upper.value);
  if (!lower_ok && !upper_ok) fail_integer("lower and upper");
  if (!lower_ok) fail_integer("lower");
  if (!upper_ok) fail_integer("upper");
}

}  // namespace

Bounds Bounds::defaults(Vtype vtype) {
  switch (vtype) {
    case Vtype::Binary:
    case Vtype::InvertedBinary:
      return Bounds{Bound::of(0.0), Bound::of(1.0)};
    case Vtype::Spin:
      return Bounds{Bound::of(-1.0), Bound::of(1.0)};
    case Vtype::Integer:
    case Vtype::Real:
      break;
  }
  return Bounds{Bound::of(0.0), Bound::unbounded()};
}

Bounds Bounds::resolve(const LazyBounds& requested, Vtype vtype) {
  if (!requested.present) return defaults(vtype);
  if (vtype == Vtype::Binary || vtype == Vtype::Spin) {
    throw ModelError(ErrorKind::InvalidBounds, "cannot set bounds for vtype " + std::string(vtype_text(vtype)));
  }
  Bounds out;
  // For example, an Integer with lower not given and upper 3 resolves to [0, 3].
  out.lower = requested.lower.is_not_given() ? Bound::of(0.0) : requested.lower;
  if (requested.upper.is_not_given()) {
    out.upper = vtype == Vtype::InvertedBinary ? Bound::of(1.0) : Bound::unbounded();
  } else {
    out.upper = requested.upper;
  }
  if (vtype == Vtype::Integer) check_integer_bounds(out);
  return out;
}

}  // namespace qvm
