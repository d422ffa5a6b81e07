// PyModelSpecs: the shape of a model or a requirement on it (ModelSpecs), held by value.
#pragma once

#include "core/model_specs.hpp"
#include "python/binding/class.hpp"

namespace qvm::py {

struct SpecsPayload {
  ModelSpecs specs;
};

Class<SpecsPayload>& PyModelSpecs();

Ref create_specs_object(const ModelSpecs& specs);
// A PyModelSpecs, or an object whose `_sp` holds one, as a copy of its
// value; else TypeError "Expected (Py)ModelSpecs".
ModelSpecs extract_specs(PyObject* object);

}  // namespace qvm::py
