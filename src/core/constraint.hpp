// A constraint: a left-hand expression without constant term compared with a
// right-hand value, under a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "core/comparator.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"

namespace qvm {

// The process-wide counter behind generated constraint names: each call
// takes the current value and advances it by one (one atomic step). It
// starts at 0 and is never reset.
std::uint64_t next_constraint_number();

// One side of a comparison that builds a constraint: an expression (the
// constraint keeps it), a variable or a number.
using ConstraintSide = std::variant<Expression, VarRef, double>;

class Constraint {
 public:
  // lhs (comparator) rhs as the constraint lhs - rhs (comparator) 0, built
  // by create(): an expression side is moved left (negated when it is the
  // right side), a variable enters as itself after the existence check, a
  // number goes right. Sides of two environments throw
  // DifferentEnvironments; two numbers are an internal fault (callers
  // refuse them first).
  static Constraint from_sides(ConstraintSide lhs, ConstraintSide rhs, Comparator comparator,
                               std::optional<std::string> name);

  // Constraint::new. A given name is checked first (a refused name throws
  // ModelError::ConstraintNameInvalid and no number is drawn). The constant
  // c of `lhs` moves to the right: the stored rhs is rhs - c and the stored
  // constant c - c (NaN for an infinite or NaN c). Without a name the
  // constraint is named "c{n}" with the next counter value and keeps
  // auto_name set, so that a collection may rename it.
  static Constraint create(Expression lhs, Comparator comparator, std::optional<std::string> name, double rhs);

  // A constraint from stored parts, taken as they are (no name check, no
  // constant moved). For copies that rebind the left-hand side and for
  // passes that rebuild a constraint.
  static Constraint from_parts(Expression lhs, Comparator comparator, std::string name, double rhs,
                               bool auto_name);

  // The name rules; an absent name passes. Throws
  // ModelError::ConstraintNameInvalid with the reason.
  static void validate_name(std::optional<std::string_view> name);

  // Checks the name, then replaces it and clears auto_name; a refused name
  // leaves the constraint unchanged.
  void set_name(std::string name);

  const Expression& lhs() const noexcept { return lhs_; }
  Expression& lhs_mut() noexcept { return lhs_; }
  void set_lhs(Expression lhs) { lhs_ = std::move(lhs); }
  double rhs() const noexcept { return rhs_; }
  void set_rhs(double rhs) noexcept { rhs_ = rhs; }
  Comparator comparator() const noexcept { return comparator_; }
  void set_comparator(Comparator comparator) noexcept { comparator_ = comparator; }
  std::string_view name() const noexcept {
    return key_apart_ ? std::string_view(names_).substr(key_size_) : std::string_view(names_);
  }
  bool auto_name() const noexcept { return auto_name_; }

  // What a collection makes a constraint from in place, under its key (the
  // key becomes the name): only a collection makes these.
  class InPlaceParts {
    friend class ConstraintCollection;
    InPlaceParts(Expression& lhs, Comparator comparator, double rhs) noexcept
        : lhs_(lhs), comparator_(comparator), rhs_(rhs) {}
    Expression& lhs_;
    Comparator comparator_;
    double rhs_;
    friend class Constraint;
  };
  // Made in its collection's storage, as the collection's table makes its
  // entries; the left-hand side is moved in.
  Constraint(std::piecewise_construct_t, std::tuple<std::string_view&> key, std::tuple<InPlaceParts&&> parts)
      : lhs_(std::move(std::get<0>(parts).lhs_)),
        rhs_(std::get<0>(parts).rhs_),
        names_(std::get<0>(key)),
        comparator_(std::get<0>(parts).comparator_),
        auto_name_(false) {}

 private:
  friend class ConstraintCollection;

  Constraint(Expression lhs, Comparator comparator, std::string name, double rhs, bool auto_name)
      : lhs_(std::move(lhs)), rhs_(rhs), names_(std::move(name)), comparator_(comparator), auto_name_(auto_name) {}

  // The key a collection stores it under: its name, unless set_key gave it
  // another one.
  std::string_view key() const noexcept {
    return key_apart_ ? std::string_view(names_).substr(0, key_size_) : std::string_view(names_);
  }
  // The key becomes its name and its key (no checks).
  void take_key(std::string_view key);
  // Keeps its own name under the given key.
  void set_key(std::string_view key);
  // Forgets a key apart from the name (for a constraint leaving a collection).
  void drop_key();

  Expression lhs_;
  double rhs_;
  // The name; when a collection keeps the constraint under another key, the
  // key's key_size_ bytes first and then the name. A stored constraint whose
  // key is its name (nearly all) holds the text once.
  std::string names_;
  // The small members last, together: no padding between them.
  std::uint32_t key_size_ = 0;
  Comparator comparator_;
  bool auto_name_;
  bool key_apart_ = false;
};

}  // namespace qvm
