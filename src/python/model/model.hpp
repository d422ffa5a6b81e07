// PyModel: the Python handle of a model (a ModelHandle) and of its metadata
// map (a MetadataHandle).
#pragma once

#include <vector>

#include "core/model.hpp"
#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/expression/content.hpp"
#include "python/model/metadata.hpp"

namespace qvm::py {

struct ModelPayload {
  ModelHandle model;
  MetadataHandle metadata;
};

Class<ModelPayload>& PyModel();

// PyModel::from_model: the model in a new handle, with a new, empty map.
ModelPayload payload_from_model(Model model);
// A new PyModel around the payload.
Ref create_model_object(ModelPayload payload);

// PyModel::copy_from: a copy of the model (sharing its environment) taken
// under its reader lock, with a new, empty map.
ModelPayload copy_model(const ModelPayload& source);
// PyModel::extract_arg: a PyModel, or an object whose `_m` holds one, as a
// private copy; else TypeError "Expected (Py)Model".
ModelPayload model_argument(PyObject* object);
// The strict form: a PyModel only (the downcast error naming PyModel).
ModelPayload model_argument_strict(PyObject* object);

// Bodies and tables of the other files of this area.
std::vector<PyMethodDef> model_variable_methods();
std::vector<PyMethodDef> model_property_methods();
std::vector<PyGetSetDef> model_properties();
std::vector<PyMethodDef> model_encoding_methods();
std::vector<PyMethodDef> model_query_methods();
// evaluate, evaluate_sample and violated_constraints, defined with the
// solution classes they take.
std::vector<PyMethodDef> model_solution_methods();
Ref model_str(PyObject* self);
Ref model_repr(PyObject* self);
Py_ssize_t model_hash_slot(PyObject* self);

}  // namespace qvm::py
