// The read-only queries of PyExpression. Each reads under the content's
// reader side, copies what it needs and builds Python objects afterwards.
#include <vector>

#include "core/expression_iter.hpp"
#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// The borrow ends with this statement, so later reads lock the content's own reader side rather
// than keeping the object borrowed.
ExprContent content_of(PyObject* self) { return PyExpression().borrow(self)->content(); }

// Called only after the read guards are released, since creating a Python object can run Python
// code.
Ref var_object(const ArcEnv& env, VarId id) { return create_variable_object(VarRef(env, id)); }

Ref get_num_variables(PyObject* self) {
  ExprContent content = content_of(self);
  return unsigned_integer(content.read()->num_variables());
}

Ref get_offset(PyObject* self) { return float_value(content_of(self).read()->offset()); }

// The variable is converted before the reader side is taken, which happens only in the return
// statement. Only the id is used, so the variable's environment is not compared with the
// expression's.
Ref get_linear(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.get_linear", {"var"}, 1);
  ExprContent content = content_of(self);
  auto [var_object_arg] = signature.bind(args);
  const VarRef var = argument("var", [&] { return extract_variable(var_object_arg); });
  return float_value(content.read()->get_linear(var.id()));
}

// Both variables are converted before any read, and their ids are passed in the order u, v.
Ref get_quadratic(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyExpression.get_quadratic", {"u", "v"}, 2);
  ExprContent content = content_of(self);
  auto [u_object, v_object] = signature.bind(args);
  const VarRef u = argument("u", [&] { return extract_variable(u_object); });
  const VarRef v = argument("v", [&] { return extract_variable(v_object); });
  return float_value(content.read()->get_quadratic(u.id(), v.id()));
}

// Every element is converted to an id before the content is read, so no Python code runs under the
// reader side. The lambda returns 0 only because `argument` needs a value, and any failure is
// attributed to "vars".
Ref get_higher_order(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.get_higher_order", {"vars"}, 1);
  ExprContent content = content_of(self);
  auto [vars_object] = signature.bind(args);
  std::vector<VarId> ids;
  argument("vars", [&] {
    for_each_in_sequence(vars_object, [&](PyObject* item) { ids.push_back(extract_variable(item).id()); });
    return 0;
  });
  return float_value(content.read()->get_higher_order(ids));
}

// The inner block ends the guard before any variable object is created.
Ref list_variables(PyObject* self) {
  ExprContent content = content_of(self);
  std::vector<VarRef> vars;
  {
    auto guard = content.read();
    ExpressionVariableIter it(*guard);
    while (auto v = it.next()) vars.push_back(std::move(*v));
  }
  return list_of(vars, [](const VarRef& var) { return create_variable_object(var); });
}

Ref degree(PyObject* self) { return unsigned_integer(content_of(self).read()->degree()); }
Ref is_constant(PyObject* self) { return boolean(content_of(self).read()->is_constant()); }
Ref has_quadratic(PyObject* self) { return boolean(content_of(self).read()->has_quadratic()); }
Ref has_higher_order(PyObject* self) { return boolean(content_of(self).read()->has_higher_order()); }

// PyTuple_SET_ITEM steals a reference, so each Ref gives up ownership with release().
Ref pair_tuple(Ref a, Ref b) {
  Ref tuple = Ref::check(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, a.release());
  PyTuple_SET_ITEM(tuple.get(), 1, b.release());
  return tuple;
}

// The span views memory behind the guard, so the terms are copied into a vector before the guard
// ends, and the tuples are built afterwards.
Ref linear_items(PyObject* self) {
  ExprContent content = content_of(self);
  std::vector<OneVarTerm> terms;
  ArcEnv env = content.environment();
  {
    auto guard = content.read();
    auto span = guard->linear().terms();
    terms.assign(span.begin(), span.end());
  }
  return list_of(
      terms, [&](const OneVarTerm& t) { return pair_tuple(var_object(env, t.idx), float_value(t.bias)); });
}

Ref quadratic_items(PyObject* self) {
  ExprContent content = content_of(self);
  std::vector<PairTerm> pairs;
  ArcEnv env = content.environment();
  {
    auto guard = content.read();
    // A null quadratic part yields an empty list rather than an error.
    if (guard->quadratic()) {
      guard->quadratic()->for_each([&](VarId i, VarId j, double c) { pairs.push_back({i, j, c}); });
    }
  }
  // Each entry becomes a (row variable, column variable, coefficient) triple.
  return list_of(pairs, [&](const PairTerm& p) {
    Ref tuple = Ref::check(PyTuple_New(3));
    PyTuple_SET_ITEM(tuple.get(), 0, var_object(env, p.row).release());
    PyTuple_SET_ITEM(tuple.get(), 1, var_object(env, p.col).release());
    PyTuple_SET_ITEM(tuple.get(), 2, float_value(p.bias).release());
    return tuple;
  });
}

Ref higher_order_items(PyObject* self) {
  ExprContent content = content_of(self);
  std::vector<std::pair<std::vector<VarId>, double>> entries;
  ArcEnv env = content.environment();
  {
    auto guard = content.read();
    // As with the quadratic part, a null higher-order part yields an empty list.
    if (guard->higher_order()) {
      for (const auto& [key, value] : guard->higher_order()->entries()) entries.emplace_back(key, value);
    }
  }
  // Each entry becomes a pair of a list of variables and its coefficient.
  return list_of(entries, [&](const auto& entry) {
    Ref vars = list_of(entry.first, [&](VarId id) { return var_object(env, id); });
    return pair_tuple(std::move(vars), float_value(entry.second));
  });
}

}  // namespace

// The Python name `variables` maps to list_variables.
std::vector<PyMethodDef> expression_accessor_methods() {
  return {
      method<&get_offset>("get_offset", "get_offset($self)\n--\n\n"),
      method<&get_linear>("get_linear", "get_linear($self, var)\n--\n\n"),
      method<&get_quadratic>("get_quadratic", "get_quadratic($self, u, v)\n--\n\n"),
      method<&get_higher_order>("get_higher_order", "get_higher_order($self, vars)\n--\n\n"),
      method<&list_variables>("variables", "variables($self)\n--\n\n"),
      method<&degree>("degree", "degree($self)\n--\n\n"),
      method<&linear_items>("linear_items", "linear_items($self)\n--\n\n"),
      method<&quadratic_items>("quadratic_items", "quadratic_items($self)\n--\n\n"),
      method<&higher_order_items>("higher_order_items", "higher_order_items($self)\n--\n\n"),
      method<&is_constant>("is_constant", "is_constant($self)\n--\n\n"),
      method<&has_quadratic>("has_quadratic", "has_quadratic($self)\n--\n\n"),
      method<&has_higher_order>("has_higher_order", "has_higher_order($self)\n--\n\n"),
  };
}

// num_variables is a read-only attribute with no docstring.
std::vector<PyGetSetDef> expression_accessor_getset() {
  return {getter<&get_num_variables>("num_variables", nullptr)};
}

}  // namespace qvm::py
