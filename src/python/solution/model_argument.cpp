// The model argument of the solution constructors.
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/solution/arguments.hpp"

namespace qvm::py {

std::optional<Model> optional_model(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  ModelPayload copy = model_argument(object);  // private: nobody else holds its handle
  return std::move(*copy.model.write());
}

}  // namespace qvm::py
