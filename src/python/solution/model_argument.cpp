// The model argument of the solution constructors. The Python model class
// is not part of this module yet, so every given model is refused the way a
// non-model object is.
#include "python/binding/toolkit.hpp"
#include "python/solution/arguments.hpp"

namespace qvm::py {

std::optional<Model> optional_model(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  throw_error(PyExc_TypeError, "Expected (Py)Model");
}

}  // namespace qvm::py
