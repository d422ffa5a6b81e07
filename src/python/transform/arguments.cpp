// Argument conversions shared by the transformation classes.
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {

// Takes the handle out of a PyModel inside argument(), so a wrong object is reported against the
// parameter name; the deep clone gives the pass its own copy of the environment, which the passes
// that remove variables need.
Model model_argument_deep(const char* name, PyObject* object) {
  const ModelHandle handle = argument(name, [&] { return PyModel().borrow(object)->model; });
  return handle.read()->deep_clone();
}

// Same lookup, but clone() keeps the caller's environment shared, so variables the pass adds
// appear there too.
Model model_argument_shallow(const char* name, PyObject* object) {
  const ModelHandle handle = argument(name, [&] { return PyModel().borrow(object)->model; });
  return handle.read()->clone();
}

// Backward works on this copy, so the caller's solution object is left as it was.
Solution solution_argument(const char* name, PyObject* object) {
  const SolutionHandle handle = argument(name, [&] { return PySolution().borrow(object)->solution; });
  return handle.read()->clone();
}

// PyBytes_FromStringAndSize copies the span into a new bytes object; the size is cast to
// Py_ssize_t and the result goes through Ref::check.
Ref bytes_object(std::span<const std::uint8_t> bytes) {
  return Ref::check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<Py_ssize_t>(bytes.size())));
}

}  // namespace qvm::py
