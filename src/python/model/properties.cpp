// The attributes of PyModel (views of its objective, constraints, metadata
// and environment; copies of its name and sense) and its variable queries.
#include <string>
#include <vector>

#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/model/model.hpp"
#include "python/model/objective.hpp"
#include "python/model/specs.hpp"
#include "python/types/enumeration.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// Copies the model handle out of the payload; callers lock the model through this copy after the
// borrow of self has ended with this statement.
ModelHandle self_model(PyObject* self) { return PyModel().borrow(self)->model; }

// Each read builds a new metadata object around the payload's MetadataHandle rather than returning
// a stored Python object.
Ref get_metadata(PyObject* self) { return create_metadata_object(PyModel().borrow(self)->metadata); }

void set_metadata(PyObject* self, PyObject* value) {
  // The value must be a PyModelMetadata; its map handle is read first, and a failure is reported
  // against the name "metadata" before self is touched.
  MetadataHandle map = argument("metadata", [&] { return PyModelMetadata().borrow(value)->map; });
  // Rebinds the model to the given map; the previous handle is dropped from this payload only.
  PyModel().borrow_mut(self)->metadata = std::move(map);
}

Ref get_name(PyObject* self) {
  ModelHandle model = self_model(self);
  // The reader guard is a temporary, so the lock is released once the name is copied and before
  // the Python str is built.
  std::string name = model.read()->name();
  return str(name);
}

void set_name(PyObject* self, PyObject* value) {
  // The value is converted to a std::string before the writer lock is taken, so a value that is
  // not a str fails without locking or changing the model.
  std::string name(argument("name", [&] { return to_str(value); }));
  PyModel().borrow_mut(self)->model.write()->set_name(std::move(name));
}

Ref get_sense(PyObject* self) {
  const Sense sense = self_model(self).read()->sense();
  // The core Sense goes out through its enumeration code; the setters below make the reverse trip
  // by casting the extracted code back to Sense.
  return PySense().create(sense_code(sense));
}

void set_sense(PyObject* self, PyObject* value) {
  const auto sense = static_cast<Sense>(argument("sense", [&] { return PySense().extract(value); }));
  PyModel().borrow_mut(self)->model.write()->set_sense(sense);
}

// Method form of the sense setter: the same extraction and write, returning None.
Ref set_sense_method(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModel.set_sense", {"sense"}, 1);
  auto receiver = PyModel().borrow_mut(self);
  auto [sense_object] = signature.bind(args);
  const auto sense = static_cast<Sense>(argument("sense", [&] { return PySense().extract(sense_object); }));
  receiver->model.write()->set_sense(sense);
  return none();
}

Ref get_num_variables(PyObject* self) {
  ModelHandle model = self_model(self);
  const std::size_t n = model.read()->num_variables();
  return unsigned_integer(n);
}

Ref get_num_constraints(PyObject* self) {
  ModelHandle model = self_model(self);
  // Counted through the constraint collection's size, read under the reader lock.
  const std::size_t n = model.read()->constraints().size();
  return unsigned_integer(n);
}

Ref get_objective(PyObject* self) {
  // The expression object denotes the model's objective through the model handle; no copy of the
  // objective is taken here.
  return create_expression_object(ExprContent::model_objective(self_model(self)));
}

void set_objective(PyObject* self, PyObject* value) {
  // The operand is extracted before self is borrowed mutably; passing std::nullopt to
  // replace_objective leaves the model's sense unchanged.
  OpsOther operand = argument("obj", [&] { return extract_operand(value); });
  auto receiver = PyModel().borrow_mut(self);
  replace_objective(receiver->model, operand, std::nullopt);
}

Ref get_constraints(PyObject* self) {
  // Like the objective, the collection object denotes the model's constraints through its handle.
  return create_collection_object(CollectionContent::model_constraints(self_model(self)));
}

void set_constraints(PyObject* self, PyObject* value) {
  CollectionContent source = argument("coll", [&] { return extract_collection(value); });
  auto receiver = PyModel().borrow_mut(self);
  // Copied (and the source's lock released) first: it may be this model's
  // own constraints.
  replace_constraints(receiver->model, copy_collection(source));
}

// Read-only: the environment is fixed for a model, so there is no setter.
Ref get_environment(PyObject* self) { return create_environment_object(model_environment(self_model(self))); }

Ref variables(PyObject* self) {
  ModelHandle model = self_model(self);
  // The variable list is copied under the reader lock, and the Python objects are created only
  // after the guard is released.
  const std::vector<VarRef> vars = model.read()->variables();
  return list_of(vars, [](const VarRef& v) { return create_variable_object(v); });
}

Ref vtypes(PyObject* self) {
  ModelHandle model = self_model(self);
  const std::vector<Vtype> types = model.read()->vtypes();
  return list_of(types, [](Vtype t) { return PyVtype().create(vtype_code(t)); });
}

Ref get_variable(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModel.get_variable", {"name"}, 1);
  ModelHandle model = self_model(self);
  auto [name_object] = signature.bind(args);
  const std::string_view name = argument("name", [&] { return to_str(name_object); });
  // The lambda scopes the reader guard, so the model is unlocked before the variable object is
  // created; the lookup goes through the model's environment by name.
  VarRef var = [&] {
    auto guard = model.read();
    return guard->env().get_variable(name);
  }();
  return create_variable_object(var);
}

Ref get_specs(PyObject* self) {
  ModelHandle model = self_model(self);
  const ModelSpecs specs = model.read()->specs();
  return create_specs_object(specs);
}

}  // namespace

// Each docstring follows CPython's "name(signature)\n--\n\n" form, which supplies the method's
// __text_signature__.
std::vector<PyMethodDef> model_property_methods() {
  return {
      method<&set_sense_method>("set_sense", "set_sense($self, sense)\n--\n\n"),
      method<&variables>("variables", "variables($self)\n--\n\n"),
      method<&vtypes>("vtypes", "vtypes($self)\n--\n\n"),
      method<&get_variable>("get_variable", "get_variable($self, name)\n--\n\n"),
      method<&get_specs>("get_specs", "get_specs($self)\n--\n\n"),
  };
}

// Entries built with getter have no setter and are read-only from Python; `_metadata`, `name`,
// `sense`, `objective` and `constraints` are writable.
std::vector<PyGetSetDef> model_properties() {
  return {
      property<&get_metadata, &set_metadata>("_metadata", nullptr),
      property<&get_name, &set_name>("name", nullptr),
      property<&get_sense, &set_sense>("sense", nullptr),
      getter<&get_num_variables>("num_variables", nullptr),
      getter<&get_num_constraints>("num_constraints", nullptr),
      property<&get_objective, &set_objective>("objective", nullptr),
      property<&get_constraints, &set_constraints>("constraints", nullptr),
      getter<&get_environment>("environment", nullptr),
  };
}

}  // namespace qvm::py
