// The numeric operators of PyExpression: +, -, * in both operand orders,
// unary -, **, and the in-place forms.
#include "python/expression/arithmetic.hpp"

#include <optional>

#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/pending_sum.hpp"
#include "python/expression/power.hpp"

namespace qvm::py {
namespace {

using BinaryForm = Expression (*)(const ExprContent&, const OpsOther&);
using LazyForm = std::optional<Ref> (*)(PyObject*, const OpsOther&);

// The other operand is converted (once) before our operand is borrowed: a
// conversion may run Python code (__float__, __index__, an `_expr` getter)
// that reads or edits our operand, and must find it free. `lazy` may form
// the forward result without copying our operand (pending_sum.hpp).
Ref dispatch_binary(PyObject* a, PyObject* b, BinaryForm forward, BinaryForm reflected, LazyForm lazy = nullptr) {
  if (!PyFloat_CheckExact(a) && !PyLong_CheckExact(a) && PyExpression().is_instance(a)) {
    if (auto operand = try_extract_operand(b)) {
      if (lazy != nullptr) {
        if (std::optional<Ref> result = lazy(a, *operand)) return std::move(*result);
      }
      if (auto self = PyExpression().try_borrow(a)) {
        return create_built_expression([&] { return forward((*self)->content(), *operand); });
      }
    }
  }
  if (PyExpression().is_instance(b)) {
    if (auto operand = try_extract_operand(a)) {
      if (auto self = PyExpression().try_borrow(b)) {
        return create_built_expression([&] { return reflected((*self)->content(), *operand); });
      }
    }
  }
  return not_implemented();
}

Expression reflected_sub(const ExprContent& self, const OpsOther& operand) {
  return content_add(ExprContent::fresh(content_negated(self)), operand);
}

// The exponent of e ** n as a count: nothing (NotImplemented) when n, or a
// given modulo, is not a 64-bit integer; a given modulo and a negative n
// are refused with their errors.
std::optional<std::uint64_t> power_exponent(PyObject* b, PyObject* m) {
  const std::optional<std::int64_t> n = try_i64(b);
  if (!n) return std::nullopt;
  if (m != Py_None && !try_i64(m)) return std::nullopt;
  if (m != Py_None) throw_exception(Exc::QuorvelModel, "the 'modulo' parameter is not supported.");
  return require_non_negative(*n);
}

using InPlaceForm = void (*)(const ExprContent&, const OpsOther&);

// The operand is converted before the target is borrowed (see
// dispatch_binary); the target object itself does not convert, so e += e
// falls back to e + e.
Ref dispatch_in_place(PyObject* a, PyObject* b, InPlaceForm form) {
  if (!PyExpression().is_instance(a) || a == b) return not_implemented();
  std::optional<OpsOther> operand = try_extract_operand(b);
  if (!operand) return not_implemented();
  auto target = PyExpression().borrow_mut(a);
  form(target->content(), *operand);
  return Ref::borrow(a);
}

}  // namespace

Expression content_add(const ExprContent& self, const OpsOther& operand) {
  ExprRead guard(self);
  const Expression& e = *guard;
  if (operand.is_var()) return e.add_var(operand.var());
  Expression result = e.clone();
  if (operand.is_num()) {
    result.set_offset(operand.num() + result.offset());
  } else if (same_object(self, operand.expr())) {
    result.add_assign(e);
  } else {
    result.add_assign(*operand.expr().read());
  }
  return result;
}

Expression content_sub(const ExprContent& self, const OpsOther& operand) {
  ExprRead guard(self);
  const Expression& e = *guard;
  if (operand.is_var()) return e.sub_var(operand.var());
  if (operand.is_num()) {
    Expression result = e.clone();
    result.set_offset(result.offset() - operand.num());
    return result;
  }
  if (same_object(self, operand.expr())) return e.sub(e);
  return e.sub(*operand.expr().read());
}

Expression content_mul(const ExprContent& self, const OpsOther& operand) {
  ExprRead guard(self);
  const Expression& e = *guard;
  if (operand.is_num()) return e.scaled(operand.num());
  Expression result = e.clone();
  if (operand.is_var()) {
    result.mul_assign_var(operand.var());
  } else if (same_object(self, operand.expr())) {
    result.mul_assign(e);
  } else {
    result.mul_assign(*operand.expr().read());
  }
  return result;
}

Expression content_negated(const ExprContent& self) { return ExprRead(self)->negated(); }

// An operand that shares the target's native expression is copied before
// the writer side is taken (a lock is never asked for twice by one call).
void content_add_assign(const ExprContent& target, const OpsOther& operand) {
  if (operand.is_expr() && same_object(target, operand.expr())) {
    Expression copy = operand.expr().clone_expression();
    target.write()->add_assign_owned(std::move(copy));
    return;
  }
  auto guard = target.write();
  if (operand.is_num()) {
    guard->set_offset(operand.num() + guard->offset());
  } else if (operand.is_var()) {
    guard->add_var_assign(operand.var(), 1.0);
  } else {
    guard->add_assign(*operand.expr().read());
  }
}

void content_subtract_assign(const ExprContent& target, const OpsOther& operand) {
  if (operand.is_expr()) {
    // A negated copy of the operand is added.
    Expression negated = operand.expr().read()->negated();
    target.write()->add_assign_owned(std::move(negated));
    return;
  }
  auto guard = target.write();
  if (operand.is_num()) {
    guard->set_offset(guard->offset() - operand.num());
  } else {
    guard->add_var_assign(operand.var(), -1.0);
  }
}

void content_mul_assign(const ExprContent& target, const OpsOther& operand) {
  if (operand.is_expr() && same_object(target, operand.expr())) {
    Expression copy = operand.expr().clone_expression();
    target.write()->mul_assign(copy);
    return;
  }
  auto guard = target.write();
  if (operand.is_num()) {
    guard->scale_assign(operand.num());
  } else if (operand.is_var()) {
    guard->mul_assign_var(operand.var());
  } else {
    guard->mul_assign(*operand.expr().read());
  }
}

Ref expression_add(PyObject* a, PyObject* b) {
  return dispatch_binary(a, b, &content_add, &content_add, &try_lazy_add);
}
Ref expression_sub(PyObject* a, PyObject* b) { return dispatch_binary(a, b, &content_sub, &reflected_sub); }
Ref expression_mul(PyObject* a, PyObject* b) { return dispatch_binary(a, b, &content_mul, &content_mul); }

Ref expression_neg(PyObject* a) {
  ExprContent content = PyExpression().borrow(a)->content();
  return create_fresh_expression(content_negated(content));
}

Ref expression_pow(PyObject* a, PyObject* b, PyObject* m) {
  auto self = PyExpression().try_borrow(a);
  if (!self) return not_implemented();
  const std::optional<std::uint64_t> n = power_exponent(b, m);
  if (!n) return not_implemented();
  Expression result = (*self)->content().clone_expression();
  bounded_pow_assign(result, *n);
  return create_fresh_expression(std::move(result));
}

Ref expression_iadd(PyObject* a, PyObject* b) { return dispatch_in_place(a, b, &content_add_assign); }
Ref expression_isub(PyObject* a, PyObject* b) { return dispatch_in_place(a, b, &content_subtract_assign); }
Ref expression_imul(PyObject* a, PyObject* b) { return dispatch_in_place(a, b, &content_mul_assign); }

Ref expression_ipow(PyObject* a, PyObject* b, PyObject* m) {
  if (!PyExpression().is_instance(a)) return not_implemented();
  auto target = PyExpression().borrow_mut(a);
  const std::optional<std::uint64_t> n = power_exponent(b, m);
  if (!n) return not_implemented();
  // Computed on a copy and stored when complete, so a refused power leaves
  // the target unchanged.
  Expression result = target->content().clone_expression();
  bounded_pow_assign(result, *n);
  *target->content().write() = std::move(result);
  return Ref::borrow(a);
}

}  // namespace qvm::py
