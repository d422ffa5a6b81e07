// PyModel: construction, the objective and constraint methods, argument
// copies and the capsule hand-off.
#include "python/model/model.hpp"

#include <optional>
#include <string>

#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/constraint/constraints_in.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/model/objective.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// Handed to extract_arg in model_argument, together with the error text shown when the argument
// does not fit.
const WrapperAttribute kModelAttribute("_m", "Expected (Py)Model");

// The same names are passed to make_capsule and capsule_payload, so each handle is read back under
// the name it was stored with.
constexpr const char* kModelCapsule = "builtins.capsule.PyModel";
constexpr const char* kMetadataCapsule = "builtins.capsule.PyModelMetadata";

// All three arguments are required; name and env may be None. Environment choice: an explicit env
// first, then the currently active environment, then a new one.
Ref model_new(PyTypeObject*, const Args& args) {
  static const Signature<3> signature("PyModel", {"name", "sense", "env"}, 3);
  auto [name_object, sense_object, env_object] = signature.bind(args);
  std::optional<std::string> name;
  if (name_object != Py_None) name = std::string(argument("name", [&] { return to_str(name_object); }));
  // The Python enum value is cast straight to the core Sense.
  const auto sense = static_cast<Sense>(argument("sense", [&] { return PySense().extract(sense_object); }));
  std::optional<ArcEnv> env;
  if (env_object != Py_None) env = argument("env", [&] { return extract_environment(env_object); });
  if (!env) env = current_active_environment();
  if (!env) env = ArcEnv();  // a new, empty environment of the model's own
  return create_model_object(payload_from_model(Model(std::move(name), sense, std::move(*env))));
}

Ref set_objective(PyObject* self, const Args& args) {
  // Only expression is required; an absent or None sense reaches replace_objective as nullopt.
  static const Signature<2> signature("PyModel.set_objective", {"expression", "sense"}, 1);
  auto receiver = PyModel().borrow_mut(self);
  auto [expression_object, sense_object] = signature.bind(args);
  // Any operand is accepted here: an expression, a variable or a number.
  OpsOther operand = argument("expression", [&] { return extract_operand(expression_object); });
  std::optional<Sense> sense;
  if (sense_object != nullptr && sense_object != Py_None) {
    sense = static_cast<Sense>(argument("sense", [&] { return PySense().extract(sense_object); }));
  }
  replace_objective(receiver->model, operand, sense);
  return none();
}

Ref add_objective(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModel.add_objective", {"expression"}, 1);
  auto receiver = PyModel().borrow_mut(self);
  auto [expression_object] = signature.bind(args);
  // Only a PyExpression is accepted here, unlike set_objective, which takes any operand.
  ExprContent content = argument("expression", [&] {
    auto borrowed = PyExpression().borrow(expression_object);
    return borrowed->content();
  });
  // Copied (and its holder's lock released) first: it may be this model's
  // own objective.
  Expression addend = content.clone_expression();
  receiver->model.write()->add_to_objective(std::move(addend));
  return none();
}

Ref add_constraint(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.add_constraint", {"constraint", "name"}, 1);
  auto receiver = PyModel().borrow_mut(self);
  auto [constraint_object, name_object] = signature.bind(args);
  ConstraintHandle constraint = argument("constraint", [&] { return extract_constraint(constraint_object); });
  std::optional<std::string> name;
  if (name_object != nullptr && name_object != Py_None) {
    name = std::string(argument("name", [&] { return to_str(name_object); }));
  }
  // The copy is made before the model's write lock is taken, so that lock covers only the
  // insertion.
  Constraint copy = copy_constraint(constraint);
  receiver->model.write()->add_constraint(std::move(copy), std::move(name));
  return none();
}

// Both arguments are required. The batch is prepared outside the write lock, and the result lists
// the names the model assigned, in the order add_constraints returns them.
Ref add_constraints(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.add_constraints", {"constraints", "name"}, 2);
  auto receiver = PyModel().borrow_mut(self);
  auto [constraints_object, name_object] = signature.bind(args);
  ConstraintsIn constraints =
      argument("constraints", [&] { return extract_constraints_in(constraints_object); });
  std::optional<NameIn> names = optional_name_in(name_object);
  PreparedInsertions batch = prepare_insertions(constraints, names);
  const std::vector<std::string> assigned = receiver->model.write()->add_constraints(batch);
  return list_of(assigned, [](const std::string& name) { return str(name); });
}

// Exports the model and metadata handles as two capsules in a (metadata, model) tuple;
// from_capsule reads them back in that order.
Ref to_capsule(PyObject* self) {
  auto payload = PyModel().borrow(self);
  Ref model = make_capsule<ModelHandle>(payload->model, kModelCapsule);
  Ref metadata = make_capsule<MetadataHandle>(payload->metadata, kMetadataCapsule);
  Ref pair = Ref::check(PyTuple_New(2));
  PyTuple_SET_ITEM(pair.get(), 0, metadata.release());
  PyTuple_SET_ITEM(pair.get(), 1, model.release());
  return pair;
}

// Builds a PyModel over the handles stored in the capsules; no clone is made, unlike copy_model.
Ref from_capsule(const Args& args) {
  static const Signature<1> signature("PyModel._from_capsule", {"capsule"}, 1);
  auto [object] = signature.bind(args);
  auto [metadata_capsule, model_capsule] = argument("capsule", [&] {
    // to_tuple_of requires exactly two items, and each item must be a capsule, before any payload
    // is read.
    PyObject* pair = to_tuple_of(object, 2);
    PyObject* metadata = to_capsule_object(PyTuple_GET_ITEM(pair, 0));
    PyObject* model = to_capsule_object(PyTuple_GET_ITEM(pair, 1));
    return std::pair{metadata, model};
  });
  const ModelHandle& model = capsule_payload<ModelHandle>(model_capsule, kModelCapsule);
  const MetadataHandle& metadata = capsule_payload<MetadataHandle>(metadata_capsule, kMetadataCapsule);
  return create_model_object(ModelPayload{model, metadata});
}

std::vector<PyMethodDef> model_methods() {
  // This file's own methods come first in the list.
  std::vector<PyMethodDef> methods = {
      method<&set_objective>("set_objective", "set_objective($self, expression, sense=None)\n--\n\n"),
      method<&add_objective>("add_objective", "add_objective($self, expression)\n--\n\n"),
      method<&add_constraint>("add_constraint", "add_constraint($self, constraint, name=None)\n--\n\n"),
      method<&add_constraints>("add_constraints", "add_constraints($self, constraints, name)\n--\n\n"),
      method<&to_capsule>("_to_capsule", "_to_capsule($self)\n--\n\n"),
      static_method<&from_capsule>("_from_capsule", "_from_capsule(capsule)\n--\n\n"),
  };
  // Then the method tables of the other model parts are appended, in this order; method names are
  // not checked for duplicates here.
  for (auto* table :
       {&model_variable_methods, &model_property_methods, &model_encoding_methods, &model_query_methods,
        &model_solution_methods}) {
    for (const PyMethodDef& m : table()) methods.push_back(m);
  }
  return methods;
}

}  // namespace

// PyModel cannot be subclassed; its __hash__ comes from the model digest (see model_hash_slot).
Class<ModelPayload>& PyModel() {
  static Class<ModelPayload> cls(ClassSpec{
      .name = "PyModel",
      .text_signature = "(name, sense, env)",
      .doc = nullptr,
      .subclassable = false,
      .methods = model_methods(),
      .getset = model_properties(),
      .slots = {slot<&model_new>(Py_tp_new), slot<&model_str>(Py_tp_str), slot<&model_repr>(Py_tp_repr),
                slot<&model_hash_slot>(Py_tp_hash)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

// Every payload made from a bare Model gets new, empty metadata.
ModelPayload payload_from_model(Model model) {
  return ModelPayload{ModelHandle::make(std::move(model)), MetadataHandle::make()};
}

Ref create_model_object(ModelPayload payload) { return PyModel().create(std::move(payload)); }

// The source model is cloned under its read lock; its metadata is not copied, so the copy starts
// with empty metadata.
ModelPayload copy_model(const ModelPayload& source) {
  return payload_from_model(source.model.read()->clone());
}

// Whatever extract_arg accepts, the result is a clone made by copy_model, so the caller's model
// handle is never shared with the result.
ModelPayload model_argument(PyObject* object) {
  return extract_arg(PyModel(), kModelAttribute, object, [](const ModelPayload& p) { return copy_model(p); });
}

// The strict form accepts only a PyModel (downcast raises otherwise) and still returns a clone.
ModelPayload model_argument_strict(PyObject* object) {
  PyModel().downcast(object);
  return copy_model(*PyModel().borrow(object));
}

}  // namespace qvm::py
