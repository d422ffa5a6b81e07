// The constraints of one batch insertion, read at insertion from wherever
// the caller keeps them (shared constraint handles, a list of constraint
// objects, a copied collection), so that each is copied once, straight into
// the collection, and a check can read them all before the first is added.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint.hpp"
#include "error/internal_fault.hpp"

namespace qvm {

// A constraint and the name it is added under (none: the collection
// chooses, as ConstraintCollection::add does).
struct NamedConstraint {
  Constraint constraint;
  std::optional<std::string> name;
};

// Positions run from 0 below size(); a position past the end is an internal
// fault.
class ConstraintBatch {
 public:
  virtual ~ConstraintBatch() = default;
  virtual std::size_t size() const = 0;
  // The environment of the left-hand side at a position.
  virtual EnvId env_id(std::size_t position) const = 0;
  // The constraint at a position, a copy or moved out of the batch's own,
  // with its name; taken once per position.
  virtual NamedConstraint take(std::size_t position) = 0;
};

// A batch of constraints held as values.
class ConstraintList final : public ConstraintBatch {
 public:
  explicit ConstraintList(std::vector<NamedConstraint> items) : items_(std::move(items)) {}

  std::size_t size() const override { return items_.size(); }
  EnvId env_id(std::size_t position) const override {
    return checked_at(items_, position).constraint.lhs().env_id();
  }
  NamedConstraint take(std::size_t position) override { return std::move(checked_at(items_, position)); }

 private:
  std::vector<NamedConstraint> items_;
};

}  // namespace qvm
