// Equality of constraints and of constraint collections, by identity or by
// contents.
#pragma once

#include <cstdint>

namespace qvm {

class Constraint;
class ConstraintCollection;

// How two constraints are compared. Both modes compare the right-hand sides
// as floats (a NaN side equals nothing) and the comparators.
enum class ConstraintMatch : std::uint8_t {
  // `==`: the left-hand sides are equal expressions of one environment
  // (Expression::is_equal) and the constraints carry equal names.
  Identity,
  // `equal_contents`: the left-hand sides hold equal terms by variable names,
  // across environments (Expression::equal_contents); names are not
  // compared.
  Contents,
};

bool constraints_equal(const Constraint& a, const Constraint& b, ConstraintMatch match);

// Both hold the same keys, and the constraints under each key are equal in
// the mode. The order of the entries is not compared. The callers hold both
// collections' reader sides (one lock when they share it).
bool collections_equal(const ConstraintCollection& a, const ConstraintCollection& b, ConstraintMatch match);

}  // namespace qvm
