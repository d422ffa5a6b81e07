/*
 * Compares constraints field by field and collections key by key. collections_equal first checks
 * sizes, then looks up each key of `a` in `b` and compares the two constraints with
 * constraints_equal in the chosen mode.
 */
#include "core/constraint_compare.hpp"

#include "core/constraint.hpp"
#include "core/constraint_collection.hpp"

namespace qvm {

bool constraints_equal(const Constraint& a, const Constraint& b, ConstraintMatch match) {
  const bool by_identity = match == ConstraintMatch::Identity;
  const bool lhs_equal =
      by_identity ? Expression::is_equal(a.lhs(), b.lhs()) : Expression::equal_contents(a.lhs(), b.lhs());
  return lhs_equal && a.rhs() == b.rhs() && a.comparator() == b.comparator() &&
         (!by_identity || a.name() == b.name());
}

bool collections_equal(const ConstraintCollection& a, const ConstraintCollection& b, ConstraintMatch match) {
  // Equal sizes and every key of `a` found in `b` mean the same key sets.
  if (a.size() != b.size()) return false;
  // Entries are matched by key, so order is ignored; a NaN right-hand side makes even a collection
  // compared with itself unequal.
  for (const auto& [key, constraint] : a) {
    const Constraint* other = b.find(key);
    if (other == nullptr || !constraints_equal(constraint, *other, match)) return false;
  }
  return true;
}

}  // namespace qvm
