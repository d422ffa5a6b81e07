// Bounds of a variable: resolved (`Bounds`) and requested (`LazyBounds`).
#pragma once

#include <cstdint>

#include "core/vtype.hpp"

namespace qvm {

// The codes are part of the interface: value 0, unbounded 1, not given 2.
enum class BoundKind : std::uint8_t { Value = 0, Unbounded = 1, NotGiven = 2 };

// One side of a bound. `value` is meaningful only for BoundKind::Value.
struct Bound {
  BoundKind kind = BoundKind::Unbounded;
  double value = 0.0;

  static constexpr Bound of(double v) { return Bound{BoundKind::Value, v}; }
  static constexpr Bound unbounded() { return Bound{BoundKind::Unbounded, 0.0}; }
  static constexpr Bound not_given() { return Bound{BoundKind::NotGiven, 0.0}; }

  constexpr bool is_value() const { return kind == BoundKind::Value; }
  constexpr bool is_unbounded() const { return kind == BoundKind::Unbounded; }
  constexpr bool is_not_given() const { return kind == BoundKind::NotGiven; }

  // Same kind and, for values, equal as floats: a NaN side equals nothing.
  friend constexpr bool operator==(const Bound& a, const Bound& b) {
    return a.kind == b.kind && (a.kind != BoundKind::Value || a.value == b.value);
  }
};

// The bounds requested when a variable is created: absent (the type's
// defaults) or an explicit pair whose sides may each be not given.
struct LazyBounds {
  bool present = false;
  Bound lower = Bound::not_given();
  Bound upper = Bound::not_given();

  static constexpr LazyBounds absent() { return LazyBounds{}; }
  static constexpr LazyBounds of(Bound lower, Bound upper) { return LazyBounds{true, lower, upper}; }
};

// Resolved bounds; no side is ever BoundKind::NotGiven.
struct Bounds {
  Bound lower = Bound::of(0.0);
  Bound upper = Bound::unbounded();

  // The defaults of a type: [0, 1] Binary/InvertedBinary, [-1, 1] Spin,
  // [0, unbounded) Integer/Real.
  static Bounds defaults(Vtype vtype);

  // Resolves a request against a type; throws ModelError(InvalidBounds).
  static Bounds resolve(const LazyBounds& requested, Vtype vtype);

  friend constexpr bool operator==(const Bounds& a, const Bounds& b) {
    return a.lower == b.lower && a.upper == b.upper;
  }
};

}  // namespace qvm
