// Comparisons of expressions (which build constraints), is_equal and
// equal_contents.
#include "io/expression_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/constraint/constraint.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operand.hpp"

namespace qvm::py {
namespace {

std::optional<Comparator> comparator_of(int op) {
  switch (op) {
    case Py_LE:
      return Comparator::Le;
    case Py_EQ:
      return Comparator::Eq;
    case Py_GE:
      return Comparator::Ge;
    default:
      return std::nullopt;
  }
}

// Both contents under their reader sides: self's first, then other's (one
// lock when both denote one expression).
template <typename Compare>
bool compare_contents(const ExprContent& self, const ExprContent& other, Compare compare) {
  auto mine = self.read();
  if (same_object(self, other)) return compare(*mine, *mine);
  auto theirs = other.read();
  return compare(*mine, *theirs);
}

}  // namespace

Ref comparison_negation(PyObject* a, PyObject* b) { return negated_equality(a, b); }

Ref expression_richcompare(PyObject* a, PyObject* b, int op) {
  if (op == Py_NE) return negated_equality(a, b);
  const std::optional<Comparator> comparator = comparator_of(op);
  if (!comparator) return not_implemented();
  auto self = PyExpression().try_borrow(a);
  if (!self) return not_implemented();
  std::optional<OtherOrTuple> other = try_extract_other_or_tuple(b);
  if (!other) return not_implemented();
  // The left side copied straight from the receiver's content: without its
  // lock when nothing else shares it (an operand copy would count as a
  // second holder).
  Expression left = ExprRead((*self)->content())->clone();
  ConstraintHandle constraint =
      build_constraint_from_copy(std::move(left), other->operand, *comparator, std::move(other->name));
  return create_constraint_object(std::move(constraint));
}

Ref expression_str(PyObject* self) {
  ExprContent content = PyExpression().borrow(self)->content();
  std::string text;
  {
    auto guard = content.read();
    text = expression_text(*guard);
  }
  return str(text);
}

Ref expression_is_equal(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.is_equal", {"other"}, 1);
  ExprContent mine = PyExpression().borrow(self)->content();
  auto [other_object] = signature.bind(args);
  ExprContent other = argument("other", [&] { return extract_expression(other_object); });
  return boolean(compare_contents(mine, other, [](const Expression& a, const Expression& b) {
    return Expression::is_equal(a, b);
  }));
}

Ref expression_equal_contents(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.equal_contents", {"other"}, 1);
  ExprContent mine = PyExpression().borrow(self)->content();
  auto [other_object] = signature.bind(args);
  ExprContent other = argument("other", [&] { return extract_expression(other_object); });
  return boolean(compare_contents(mine, other, [](const Expression& a, const Expression& b) {
    return Expression::equal_contents(a, b);
  }));
}

}  // namespace qvm::py
