// PyExpression: the Python handle of a polynomial (an ExprContent).
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "core/expression.hpp"
#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/expression/content.hpp"

namespace qvm::py {

// The parts of a sum not formed yet (lazy addition, pending_sum.hpp): a
// frozen expression shared with the left operand it came from, and the
// addend: nothing (the frozen operand itself), a number, a variable id
// whose environment and existence were checked, or an expression of the
// environment.
struct PendingSum {
  using Addend = std::variant<std::monostate, double, VarId, std::unique_ptr<Expression>>;

  std::shared_ptr<Expression> base;
  Addend addend;
};

struct ExpressionPayload;

// Forms the payload's pending sum into its content (pending_sum.cpp).
void form_pending_sum(const ExpressionPayload& payload);

// What a PyExpression carries: its content, or, right after a lazy
// addition, a pending sum that its first reading forms.
struct ExpressionPayload {
  explicit ExpressionPayload(ExprContent c) noexcept : content_(std::move(c)) {}
  ExpressionPayload(ExprContent c, PendingSum pending) noexcept
      : content_(std::move(c)), pending_(std::move(pending)) {}

  // The content, with a pending sum formed first. Every reading of a
  // PyExpression goes through here.
  const ExprContent& content() const {
    if (pending_) form_pending_sum(*this);
    return content_;
  }

  mutable ExprContent content_;
  mutable std::optional<PendingSum> pending_;
};

Class<ExpressionPayload>& PyExpression();

// A new PyExpression (the class itself) around the content.
Ref create_expression_object(ExprContent content);
// A new PyExpression around a fresh content holding the expression.
Ref create_fresh_expression(Expression expression);
// The same for the expression that make() returns, built in place.
template <typename Make>
Ref create_built_expression(Make&& make) {
  return create_expression_object(ExprContent::fresh_built(make));
}

// A PyExpression or an object whose `_expr` holds one; else TypeError
// "Expected (Py)Expression". The result shares the native expression.
ExprContent extract_expression(PyObject* object);

// Bodies defined in the other files of this directory.
Ref expression_add(PyObject* a, PyObject* b);
Ref expression_sub(PyObject* a, PyObject* b);
Ref expression_mul(PyObject* a, PyObject* b);
Ref expression_neg(PyObject* a);
Ref expression_pow(PyObject* a, PyObject* b, PyObject* m);
Ref expression_iadd(PyObject* a, PyObject* b);
Ref expression_isub(PyObject* a, PyObject* b);
Ref expression_imul(PyObject* a, PyObject* b);
Ref expression_ipow(PyObject* a, PyObject* b, PyObject* m);
// The comparisons, which build constraints, with the text and equality
// methods beside them: defined in the operators area
// (operators/expression_compare.cpp), above the constraint area.
Ref expression_richcompare(PyObject* a, PyObject* b, int op);
Ref expression_str(PyObject* self);
Ref expression_is_equal(PyObject* self, const Args& args);
Ref expression_equal_contents(PyObject* self, const Args& args);
Ref expression_evaluate_sample(PyObject* self, const Args& args);
// Over solutions (defined with the solution classes): `evaluate(sol)`, and
// the value on a sample view, or nothing when `sample` is no sample view.
Ref expression_evaluate(PyObject* self, const Args& args);
std::optional<double> evaluate_on_sample_view(const ExprContent& content, PyObject* sample);
Ref expression_substitute(PyObject* self, const Args& args);
Ref expression_separate(PyObject* self, const Args& args);
Ref expression_items(PyObject* self);
std::vector<PyMethodDef> expression_accessor_methods();
std::vector<PyMethodDef> expression_encoding_methods();
std::vector<PyGetSetDef> expression_accessor_getset();

}  // namespace qvm::py
