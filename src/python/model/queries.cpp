// PyModel methods that compare, check, rewrite or copy a model as a whole:
// equal_contents, satisfies, substitute, deep_clone.
//
// evaluate, evaluate_sample and violated_constraints take solutions and
// sample views; they join with the solution classes. The core already holds
// their work (Model::evaluate, violated_constraints in
// core/model_violations.hpp), built so that no call holds a model's and a
// solution's lock together.
#include "core/model_compare.hpp"
#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/model/model.hpp"
#include "python/model/specs.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

ModelHandle self_model(PyObject* self) { return PyModel().borrow(self)->model; }

Ref equal_contents(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModel.equal_contents", {"other"}, 1);
  ModelHandle mine = self_model(self);
  auto [other_object] = signature.bind(args);
  // A private copy: it shares no lock with the receiver.
  const ModelPayload other = argument("other", [&] { return model_argument(other_object); });
  auto a = mine.read();
  auto b = other.model.read();
  return boolean(models_equal_contents(*a, *b));
}

Ref satisfies(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModel.satisfies", {"specs"}, 1);
  ModelHandle model = self_model(self);
  auto [specs_object] = signature.bind(args);
  const ModelSpecs required = argument("specs", [&] { return extract_specs(specs_object); });
  const ModelSpecs actual = model.read()->specs();
  return boolean(ModelSpecs::satisfies(actual, required));
}

// Replacement: an expression (copied from its holder), else a variable (as
// its single term).
Expression replacement_expression(PyObject* object) {
  UnionFailures failures("Replacement", {"Expr", "Var"});
  try {
    ExprContent content = extract_expression(object);
    return content.clone_expression();
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return extract_variable(object).to_expression();
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

Ref substitute(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.substitute", {"target", "replacement"}, 2);
  auto receiver = PyModel().borrow_mut(self);
  auto [target_object, replacement_object] = signature.bind(args);
  VarRef target = argument("target", [&] { return extract_variable(target_object); });
  // Copied before the writer lock: it may be this model's own objective.
  Expression replacement =
      argument("replacement", [&] { return replacement_expression(replacement_object); });
  receiver->model.write()->substitute(target, replacement);
  return none();
}

Ref deep_clone(PyObject* self) {
  ModelHandle model = self_model(self);
  Model copy = model.read()->deep_clone();
  return create_model_object(payload_from_model(std::move(copy)));
}

}  // namespace

std::vector<PyMethodDef> model_query_methods() {
  return {
      method<&equal_contents>("equal_contents", "equal_contents($self, other)\n--\n\n"),
      method<&satisfies>("satisfies", "satisfies($self, specs)\n--\n\n"),
      method<&substitute>("substitute", "substitute($self, target, replacement)\n--\n\n"),
      method<&deep_clone>("deep_clone", "deep_clone($self)\n--\n\n"),
  };
}

}  // namespace qvm::py
