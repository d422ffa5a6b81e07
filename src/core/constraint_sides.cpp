// Combining the two sides of a comparison into one constraint.
#include "core/constraint.hpp"
#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// The left-hand expression and the right-hand value of lhs - rhs.
struct Combined {
  Expression left;
  double right;
};

// Forms lhs - rhs: an expression or a variable on the right is subtracted into the left expression
// with right value 0, and a number on the right stays as the right value.
Combined combine(Expression lhs, ConstraintSide& rhs) {
  if (Expression* e = std::get_if<Expression>(&rhs)) {
    lhs.add_assign_owned(std::move(*e).negated());
    return {std::move(lhs), 0.0};
  }
  if (const VarRef* v = std::get_if<VarRef>(&rhs)) {
    lhs.add_var_assign(*v, -1.0);
    return {std::move(lhs), 0.0};
  }
  return {std::move(lhs), std::get<double>(rhs)};
}

// Against an expression, the negated expression gets the variable added, so y <= x + 2 becomes y -
// x - 2 with right value 0.
Combined combine(const VarRef& lhs, ConstraintSide& rhs) {
  if (Expression* e = std::get_if<Expression>(&rhs)) {
    Expression left = std::move(*e).negated();
    left.add_var_assign(lhs, 1.0);
    return {std::move(left), 0.0};
  }
  if (const VarRef* v = std::get_if<VarRef>(&rhs)) return {lhs.sub_var(*v), 0.0};
  return {lhs.to_expression(), std::get<double>(rhs)};
}

// Both sides are negated, so 5 <= x gives the expression -x with right value -5 under the same
// comparator. Callers must not pass two numbers; that case is an internal fault.
Combined combine(double lhs, ConstraintSide& rhs) {
  if (Expression* e = std::get_if<Expression>(&rhs)) return {std::move(*e).negated(), -lhs};
  if (const VarRef* v = std::get_if<VarRef>(&rhs)) return {v->to_expression().negated(), -lhs};
  internal_fault("a constraint from two numbers");
}

}  // namespace

Constraint Constraint::from_sides(ConstraintSide lhs, ConstraintSide rhs, Comparator comparator,
                                  std::optional<std::string> name) {
  // The visit picks the combine overload for the left side's alternative; rhs goes by reference,
  // so an expression on the right is moved out of it.
  Combined combined = std::visit([&](auto&& side) { return combine(std::move(side), rhs); }, std::move(lhs));
  return create(std::move(combined.left), comparator, std::move(name), combined.right);
}

}  // namespace qvm
