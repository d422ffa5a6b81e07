/*
 * Builds the PyExpression Python class and the calls around it: construction from an environment
 * or a constant, batch deep cloning onto one new environment, the capsule round trip and the
 * environment getter. The class object is made on the first PyExpression() call and reused after
 * that. create_expression_object and create_fresh_expression wrap a content in a new instance, and
 * extract_expression takes a content back out of a PyExpression or of an object's `_expr`. A
 * capsule carries either the standalone expression's handle or its model's handle, named by kind,
 * so _from_capsule rebuilds an object that shares the same native expression.
 */
#include "python/expression/expression.hpp"

#include <vector>

#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"

namespace qvm::py {
namespace {

// The attribute that extract_expression falls back to when the object is not a PyExpression, with
// the TypeError text it raises.
const WrapperAttribute kExprAttribute("_expr", "Expected (Py)Expression");

// The capsule name tells which handle the payload holds; from_capsule reads a payload only as the
// type that its name matches.
constexpr const char* kExprCapsule = "builtins.capsule.PyExprContent.Expr";
constexpr const char* kModelCapsule = "builtins.capsule.PyExprContent.Model";

Ref expression_new(PyTypeObject* type, const Args& args) {
  // No argument is required, so env may be left out; environment_argument resolves whatever object
  // is given.
  static const Signature<1> signature("PyExpression", {"env"}, 0);
  auto [env_object] = signature.bind(args);
  ArcEnv env = environment_argument(env_object);
  return PyExpression().create_in(type, ExpressionPayload{ExprContent::fresh(Expression(std::move(env)))});
}

Ref expression_const(const Args& args) {
  static const Signature<2> signature("PyExpression.const", {"val", "env"}, 1);
  auto [val_object, env_object] = signature.bind(args);
  const double value = argument("val", [&] { return to_f64(val_object); });
  ArcEnv env = environment_argument(env_object);
  Expression e(std::move(env));
  e.add_offset(value);  // 0.0 + val: a negative zero becomes 0.0
  return create_fresh_expression(std::move(e));
}

Ref deep_clone_many(const Args& args) {
  static const Signature<1> signature("PyExpression.deep_clone_many", {"exprs"}, 1);
  auto [exprs_object] = signature.bind(args);
  std::vector<ExprContent> contents;
  argument("exprs", [&] {
    for_each_in_sequence(exprs_object, [&](PyObject* item) { contents.push_back(extract_expression(item)); });
    return 0;
  });
  std::vector<Expression> copies;
  copies.reserve(contents.size());
  // Each copy is taken under its own reader side, which is released before the next copy, so no
  // two locks are held at once; the copies then go onto one new environment together.
  for (const ExprContent& content : contents) copies.push_back(content.clone_expression());
  // The source handles are dropped once copied; nothing below reads them.
  contents.clear();
  std::vector<Expression> clones = clone_onto_new_environment(std::move(copies));
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(clones.size())));
  for (std::size_t k = 0; k < clones.size(); ++k) {
    // PyList_SET_ITEM takes over the reference; if a later creation throws, the unfilled slots
    // stay NULL, which the list's deallocation skips.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), create_fresh_expression(std::move(clones[k])).release());
  }
  return list;
}

Ref to_capsule(PyObject* self) {
  ExprContent content = PyExpression().borrow(self)->content();
  // A model's objective travels as the model's handle, so the receiver rebuilds a live view of the
  // objective; otherwise the standalone handle is sent.
  if (std::optional<ModelHandle> model = content.model())
    return make_capsule<ModelHandle>(*model, kModelCapsule);
  return make_capsule<ExpressionHandle>(*content.expression_handle(), kExprCapsule);
}

Ref from_capsule(const Args& args) {
  static const Signature<1> signature("PyExpression._from_capsule", {"capsule"}, 1);
  auto [object] = signature.bind(args);
  PyObject* capsule = argument("capsule", [&] { return to_capsule_object(object); });
  // The expression name is tried first; a capsule with neither name raises.
  if (const ExpressionHandle* handle = capsule_payload_if_named<ExpressionHandle>(capsule, kExprCapsule)) {
    return create_expression_object(ExprContent(*handle));
  }
  if (const ModelHandle* model = capsule_payload_if_named<ModelHandle>(capsule, kModelCapsule)) {
    return create_expression_object(ExprContent::model_objective(*model));
  }
  throw_unexpected_capsule();
}

Ref get_environment(PyObject* self) {
  ExprContent content = PyExpression().borrow(self)->content();
  return create_environment_object(content.environment());
}

std::vector<PyMethodDef> expression_methods() {
  std::vector<PyMethodDef> methods = {
      static_method<&expression_const>(
          "const",
          "const(val, env=None)\n--\n\nCreate a constant expression in the requested environment.\n\n"
          "The implementation goes through `QvmAddAssign` so constant creation shares\n"
          "the same normalization rules as other expression-building paths."),
      static_method<&deep_clone_many>("deep_clone_many", "deep_clone_many(exprs)\n--\n\n"),
      method<&expression_is_equal>("is_equal", "is_equal($self, other)\n--\n\n"),
      method<&expression_equal_contents>("equal_contents", "equal_contents($self, other)\n--\n\n"),
      method<&expression_evaluate>("evaluate", "evaluate($self, sol)\n--\n\n"),
      method<&expression_evaluate_sample>("evaluate_sample", "evaluate_sample($self, sample)\n--\n\n"),
      method<&expression_substitute>("substitute", "substitute($self, target, replacement)\n--\n\n"),
      method<&expression_separate>("separate", "separate($self, variables)\n--\n\n"),
      method<&expression_items>("items", "items($self)\n--\n\n"),
      method<&to_capsule>("_to_capsule", "_to_capsule($self)\n--\n\n"),
      static_method<&from_capsule>("_from_capsule", "_from_capsule(capsule)\n--\n\n"),
  };
  for (const PyMethodDef& m : expression_encoding_methods()) methods.push_back(m);
  for (const PyMethodDef& m : expression_accessor_methods()) methods.push_back(m);
  return methods;
}

std::vector<PyGetSetDef> expression_getset() {
  std::vector<PyGetSetDef> getset = {getter<&get_environment>("environment", nullptr)};
  for (const PyGetSetDef& g : expression_accessor_getset()) getset.push_back(g);
  return getset;
}

}  // namespace

namespace {

// Kept out of line: the accessor below is on every operator's path, and the
// class table would give it a large prologue.
[[gnu::noinline]] Class<ExpressionPayload>& make_PyExpression_class() {
  // Built on the first call; the function-local static is initialised once.
  static Class<ExpressionPayload> cls(ClassSpec{
      .name = "PyExpression",
      .text_signature = "(env=None)",
      .doc = "Python-visible expression wrapper.",
      .subclassable = true,
      .methods = expression_methods(),
      .getset = expression_getset(),
      .slots = {slot<&expression_new>(Py_tp_new), slot<&expression_str>(Py_tp_str),
                slot<&expression_richcompare>(Py_tp_richcompare), slot<&expression_add>(Py_nb_add),
                slot<&expression_sub>(Py_nb_subtract), slot<&expression_mul>(Py_nb_multiply),
                slot<&expression_neg>(Py_nb_negative), slot<&expression_pow>(Py_nb_power),
                slot<&expression_iadd>(Py_nb_inplace_add), slot<&expression_isub>(Py_nb_inplace_subtract),
                slot<&expression_imul>(Py_nb_inplace_multiply), slot<&expression_ipow>(Py_nb_inplace_power)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

}  // namespace

Class<ExpressionPayload>& PyExpression() {
  // The reference is cached so later calls skip the call into the out-of-line builder.
  static Class<ExpressionPayload>& cls = make_PyExpression_class();
  return cls;
}

Ref create_expression_object(ExprContent content) {
  return PyExpression().create(ExpressionPayload{std::move(content)});
}

// The fresh content's handle is the only one, so readers can skip the lock until the handle is
// shared.
Ref create_fresh_expression(Expression expression) {
  return create_expression_object(ExprContent::fresh(std::move(expression)));
}

// content() forms a pending sum first, so the returned content holds the full expression and
// shares it with the object.
ExprContent extract_expression(PyObject* object) {
  return extract_arg(PyExpression(), kExprAttribute, object,
                     [](const ExpressionPayload& p) { return p.content(); });
}

}  // namespace qvm::py
