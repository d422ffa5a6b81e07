// The operators of PyVariable: comparisons that build constraints and the
// arithmetic that builds fresh expressions.
#include <optional>

#include "python/binding/toolkit.hpp"
#include "python/constraint/constraint.hpp"
#include "python/expression/arithmetic.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/power.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

std::optional<VarRef> try_variable(PyObject* object) {
  if (auto borrowed = PyVariable().try_borrow(object)) return (*borrowed)->var;
  return std::nullopt;
}

// The receiver's variable, read under a shared borrow without copying it.
using VarBorrow = std::optional<SharedBorrow<VariablePayload>>;

Expression var_plus(const VarRef& v, const OpsOther& x) {
  v.check_exists();  // before the environment check of the other operand
  if (x.is_num()) return v.add_f64(x.num());
  if (x.is_var()) return v.add_var(x.var());
  return content_add(x.expr(), OpsOther{v});
}

Expression var_minus(const VarRef& v, const OpsOther& x) {
  if (x.is_num()) return v.sub_f64(x.num());
  if (x.is_var()) return v.sub_var(x.var());
  return v.sub_expression(*x.expr().read());
}

// x - v: the negated variable plus x.
Expression minus_var(const VarRef& v, const OpsOther& x) {
  v.check_exists();
  return content_add(ExprContent::fresh(v.neg()), x);
}

Expression var_times(const VarRef& v, const OpsOther& x) {
  // (v, c) with the constant 0.0 * c; no term when c is zero (either sign).
  if (x.is_num()) return v.mul_f64(x.num());
  v.check_exists();
  if (x.is_var()) return v.mul_var(x.var());
  return content_mul(x.expr(), OpsOther{v});
}

using Form = Expression (*)(const VarRef&, const OpsOther&);

// A built-in float or int is no variable: `c * x` goes to the reflected
// form without asking the float's type for the variable class.
bool is_plain_number(PyObject* object) { return PyFloat_CheckExact(object) || PyLong_CheckExact(object); }

Ref dispatch(PyObject* a, PyObject* b, Form forward, Form reflected) {
  if (!is_plain_number(a)) {
    if (VarBorrow v = PyVariable().try_borrow(a)) {
      if (auto x = try_extract_operand(b))
        return create_built_expression([&] { return forward((*v)->var, *x); });
    }
  }
  if (VarBorrow v = PyVariable().try_borrow(b)) {
    if (auto x = try_extract_operand(a))
      return create_built_expression([&] { return reflected((*v)->var, *x); });
  }
  return not_implemented();
}

}  // namespace

Ref variable_add(PyObject* a, PyObject* b) { return dispatch(a, b, &var_plus, &var_plus); }
Ref variable_sub(PyObject* a, PyObject* b) { return dispatch(a, b, &var_minus, &minus_var); }
Ref variable_mul(PyObject* a, PyObject* b) {
  // `c * x` and `x * c` with a built-in float, the commonest products,
  // without reading the operands in general: the same result as var_times.
  PyObject* number = PyFloat_CheckExact(a) ? a : PyFloat_CheckExact(b) ? b : nullptr;
  if (number != nullptr) {
    if (VarBorrow v = PyVariable().try_borrow(number == a ? b : a)) {
      const double c = PyFloat_AS_DOUBLE(number);
      return create_built_expression([&] { return (*v)->var.mul_f64(c); });
    }
  }
  return dispatch(a, b, &var_times, &var_times);
}

Ref variable_neg(PyObject* a) {
  auto borrowed = PyVariable().borrow(a);
  return create_fresh_expression(borrowed->var.neg());
}

Ref variable_pow(PyObject* a, PyObject* b, PyObject* m) {
  std::optional<VarRef> v = try_variable(a);
  if (!v) return not_implemented();
  if (m != Py_None && !try_i64(m)) return not_implemented();
  v->check_exists();
  if (m != Py_None) throw_exception(Exc::QuorvelModel, "the 'modulo' parameter is not supported.");
  const std::uint64_t n = require_non_negative(to_i64(b));
  return create_fresh_expression(bounded_var_pow(*v, n));
}

Ref variable_richcompare(PyObject* a, PyObject* b, int op) {
  if (op == Py_NE) return negated_equality(a, b);
  Comparator comparator;
  switch (op) {
    case Py_LE:
      comparator = Comparator::Le;
      break;
    case Py_EQ:
      comparator = Comparator::Eq;
      break;
    case Py_GE:
      comparator = Comparator::Ge;
      break;
    default:
      return not_implemented();
  }
  std::optional<VarRef> v = try_variable(a);
  if (!v) return not_implemented();
  std::optional<OtherOrTuple> other = try_extract_other_or_tuple(b);
  if (!other) return not_implemented();
  if (op == Py_EQ && other->operand.is_var()) {
    throw_exception(Exc::QuorvelModel, "cannot use '__eq__' on two PyVariables directly. Use '.is_equal'");
  }
  return create_constraint_object(
      build_constraint(OpsOther{*v}, other->operand, comparator, std::move(other->name)));
}

}  // namespace qvm::py
