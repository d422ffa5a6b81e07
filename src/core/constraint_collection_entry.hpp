// How callers see the entries of a constraint collection: an entry is the
// constraint alone, found through its key, so these views pair the two and
// let a stored constraint change in every part but its key.
#pragma once

#include <string_view>
#include <utility>

#include "core/constraint.hpp"

namespace qvm {

// One entry: the key and the constraint stored under it. A view: valid
// until the collection changes.
struct ConstraintEntry {
  std::string_view key;
  const Constraint& constraint;
};

// A stored constraint open for change, except for its name: a collection
// finds a constraint through it, so renaming in place is not offered.
class ConstraintEdit {
 public:
  explicit ConstraintEdit(Constraint& constraint) noexcept : constraint_(&constraint) {}

  const Constraint& get() const noexcept { return *constraint_; }
  const Expression& lhs() const noexcept { return constraint_->lhs(); }
  Expression& lhs_mut() noexcept { return constraint_->lhs_mut(); }
  void set_lhs(Expression lhs) { constraint_->set_lhs(std::move(lhs)); }
  double rhs() const noexcept { return constraint_->rhs(); }
  void set_rhs(double rhs) noexcept { constraint_->set_rhs(rhs); }
  Comparator comparator() const noexcept { return constraint_->comparator(); }
  void set_comparator(Comparator comparator) noexcept { constraint_->set_comparator(comparator); }
  std::string_view name() const noexcept { return constraint_->name(); }
  bool auto_name() const noexcept { return constraint_->auto_name(); }

 private:
  Constraint* constraint_;
};

}  // namespace qvm
