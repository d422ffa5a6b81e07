// The backward step of passes written in Python: one step, registered under
// the ids of the transformation and composite adapters, that rebuilds the
// artifact from its envelope, finds the pass class the envelope names and
// lets its class method _backward map the solution.
//
// The envelope comes from stored bytes, so nothing it names is imported
// (its modules must already be loaded) and the pass class is checked before
// anything of it is called: it must be a class derived from the base class
// of the entry's kind.
#include <optional>
#include <string>
#include <utility>

#include "python/binding/as_model_error.hpp"
#include "python/binding/gil.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/artifact.hpp"
#include "python/transform/python_pass.hpp"
#include "python/transform/stored_class_lookup.hpp"
#include "transform/backward_registry.hpp"

namespace qvm::py {
namespace {

using BaseClass = Class<PassBasePayload>& (*)();

// The pass class named by the artifact, refused unless it derives from the
// entry's base class.
Ref pass_class(const PythonAdapterArtifact& restored, BaseClass base) {
  Ref cls = class_in_loaded_module(restored.pass_module, restored.pass_qualname, "pass class");
  ClassBase& expected = base();
  if (!PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.get()), expected.type())) {
    throw_error(PyExc_TypeError, "pass class '" + restored.pass_module + "." + restored.pass_qualname +
                                     "' is not a subclass of " + expected.name());
  }
  return cls;
}

// cls._backward(artifact, PySolution over the handle); the reference to the
// PySolution argument is released after the call.
Ref call_python_backward(PyObject* cls, PyObject* artifact, SolutionHandle handle) {
  Ref solution = PySolution().create(SolutionPayload{std::move(handle)});
  Ref name = Ref::check(PyUnicode_InternFromString("_backward"));
  PyObject* call[] = {cls, artifact, solution.get()};
  return Ref::check(PyObject_VectorcallMethod(name.get(), call, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

Solution python_adapter_backward(const ErasedArtifact& artifact, Solution solution, BaseClass base) {
  PythonAdapterArtifact restored = PythonAdapterArtifact::restore(artifact);
  std::optional<SolutionHandle> returned;
  {
    WithGil lock;
    as_model_error([&] {
      Ref cls = pass_class(restored, base);
      Ref result =
          call_python_backward(cls.get(), restored.artifact.get(), SolutionHandle::make(std::move(solution)));
      returned = PySolution().borrow(result.get())->solution;
    });
  }
  // Python objects made from the returned solution (views, iterators,
  // other PySolutions) would share it: only a sole handle may be taken out.
  const Solution* sole = returned->if_unshared();
  if (sole == nullptr)
    throw ModelError(ErrorKind::Internal, "Solution reference leaked out of backwards scope.");
  // The only owner: the value can be moved out rather than copied.
  return std::move(*const_cast<Solution*>(sole));
}

}  // namespace

void register_python_backward_steps() {
  BackwardRegistry& registry = BackwardRegistry::shared();
  registry.insert(std::string(kTransformationAdapterId),
                  [](const ErasedArtifact& artifact, Solution solution) {
                    return python_adapter_backward(artifact, std::move(solution), &PyTransformationPass);
                  });
  registry.insert(std::string(kCompositeAdapterId), [](const ErasedArtifact& artifact, Solution solution) {
    return python_adapter_backward(artifact, std::move(solution), &PyCompositePass);
  });
}

}  // namespace qvm::py
