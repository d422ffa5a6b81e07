/*
 * Backs PyExpression.items(): expression_items copies every term into a vector under the read
 * guard, and the iterator object walks that vector, yielding one (term object, float coefficient)
 * tuple per step. The variable count of each term picks its class: none gives PyConstant, one
 * PyLinear, two PyQuadratic, more PyHigherOrder. The term classes expose their variables as
 * read-only properties plus __match_args__, so they work in match statements, and print as e.g.
 * "Linear(x)".
 */
#include "python/expression/terms.hpp"

#include <string>

#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// iter() on the iterator returns the iterator itself, after the type check, as the iterator
// protocol expects.
Ref iterator_self(PyObject* self) {
  PyExpressionIterator().downcast(self);
  return Ref::borrow(self);
}

Ref term_object(const ExpressionTerm& term) {
  const auto& v = term.variables;
  // Example: x*y*z has three variables, so it takes the default branch and becomes a HigherOrder
  // holding all three.
  switch (v.size()) {
    case 0:
      return PyConstant().create(ConstantTermPayload{});
    case 1:
      return PyLinear().create(LinearTermPayload{v[0]});
    case 2:
      return PyQuadratic().create(QuadraticTermPayload{v[0], v[1]});
    default:
      return PyHigherOrder().create(HigherOrderTermPayload{v});
  }
}

Ref iterator_next(PyObject* self) {
  auto it = PyExpressionIterator().borrow_mut(self);
  // Past the last term an empty Ref is returned with no error set, which ends the iteration.
  if (it->position >= it->terms.size()) return Ref();
  const ExpressionTerm& term = it->terms[it->position];
  // Both objects are built before position advances, so if either one raises, the same term is
  // tried again on the next call.
  Ref object = term_object(term);
  Ref coefficient = float_value(term.coefficient);
  ++it->position;
  // PyTuple_SET_ITEM steals the released references, so the tuple owns both objects without any
  // extra increments.
  Ref tuple = Ref::check(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, object.release());
  PyTuple_SET_ITEM(tuple.get(), 1, coefficient.release());
  return tuple;
}

Ref match_args(std::initializer_list<const char*> names) {
  Ref tuple = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
  Py_ssize_t i = 0;
  for (const char* name : names) PyTuple_SET_ITEM(tuple.get(), i++, str(name).release());
  return tuple;
}

Ref constant_str(PyObject* self) {
  PyConstant().downcast(self);
  return str("Constant()");
}

Ref linear_var(PyObject* self) { return create_variable_object(PyLinear().borrow(self)->var); }
Ref linear_str(PyObject* self) { return str("Linear(" + PyLinear().borrow(self)->var.name() + ")"); }

Ref quadratic_var_a(PyObject* self) { return create_variable_object(PyQuadratic().borrow(self)->a); }
Ref quadratic_var_b(PyObject* self) { return create_variable_object(PyQuadratic().borrow(self)->b); }
Ref quadratic_str(PyObject* self) {
  auto term = PyQuadratic().borrow(self);
  return str("Quadratic(" + term->a.name() + ", " + term->b.name() + ")");
}

Ref higher_order_vars(PyObject* self) {
  // The variables are copied out of the borrowed payload before any Python objects are built from
  // them.
  std::vector<VarRef> vars = PyHigherOrder().borrow(self)->vars;
  return list_of(vars, [](const VarRef& var) { return create_variable_object(var); });
}

Ref higher_order_str(PyObject* self) {
  std::vector<VarRef> vars = PyHigherOrder().borrow(self)->vars;
  std::string text = "HigherOrder(";
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i > 0) text += ", ";
    text += vars[i].name();
  }
  return str(text + ")");
}

}  // namespace

// items(): every non-zero term, collected under the reader side; the Python
// objects are made one at a time by the iterator.
Ref expression_items(PyObject* self) {
  // content() yields the expression's handle; the guard below is scoped, so it is released before
  // the iterator object is created.
  ExprContent content = PyExpression().borrow(self)->content();
  std::vector<ExpressionTerm> terms;
  {
    auto guard = content.read();
    // The terms are copied while the guard is held, so the iterator owns its own snapshot and
    // later changes to the expression do not affect an iteration in progress.
    ExpressionTermIter it(*guard);
    while (auto term = it.next()) terms.push_back(std::move(*term));
  }
  return PyExpressionIterator().create(ExpressionIteratorPayload{std::move(terms), 0});
}

Class<ExpressionIteratorPayload>& PyExpressionIterator() {
  // Function-local static: the class is built once, on first use, and the same instance is
  // returned on every call.
  static Class<ExpressionIteratorPayload> cls(ClassSpec{
      .name = "PyExpressionIterator",
      .slots = {slot<&iterator_self>(Py_tp_iter), slot<&iterator_next>(Py_tp_iternext)},
  });
  return cls;
}

Class<ConstantTermPayload>& PyConstant() {
  // The term classes are subclassable, while the iterator class is not.
  static Class<ConstantTermPayload> cls(ClassSpec{
      .name = "PyConstant",
      .subclassable = true,
      .slots = {slot<&constant_str>(Py_tp_str)},
  });
  return cls;
}

Class<LinearTermPayload>& PyLinear() {
  // __match_args__ is given as a callable that builds a tuple of property names, so `case
  // Linear(v)` binds the var property.
  static Class<LinearTermPayload> cls(ClassSpec{
      .name = "PyLinear",
      .subclassable = true,
      .getset = {getter<&linear_var>("var", nullptr)},
      .slots = {slot<&linear_str>(Py_tp_str)},
      .attributes = {{"__match_args__", [] { return match_args({"var"}); }}},
  });
  return cls;
}

Class<QuadraticTermPayload>& PyQuadratic() {
  static Class<QuadraticTermPayload> cls(ClassSpec{
      .name = "PyQuadratic",
      .subclassable = true,
      .getset = {getter<&quadratic_var_a>("var_a", nullptr), getter<&quadratic_var_b>("var_b", nullptr)},
      .slots = {slot<&quadratic_str>(Py_tp_str)},
      .attributes = {{"__match_args__", [] { return match_args({"var_a", "var_b"}); }}},
  });
  return cls;
}

Class<HigherOrderTermPayload>& PyHigherOrder() {
  static Class<HigherOrderTermPayload> cls(ClassSpec{
      .name = "PyHigherOrder",
      .subclassable = true,
      .getset = {getter<&higher_order_vars>("vars", nullptr)},
      .slots = {slot<&higher_order_str>(Py_tp_str)},
      .attributes = {{"__match_args__", [] { return match_args({"vars"}); }}},
  });
  return cls;
}

}  // namespace qvm::py
