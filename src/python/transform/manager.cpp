// PyPassManager: a pass list converted once, run on private deep copies.
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

Ref manager_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyPassManager", {"passes"}, 1);
  auto [passes_object] = signature.bind(args);
  PassList passes;
  if (passes_object != Py_None) passes = pass_sequence_into_native("passes", passes_object);
  return PyPassManager().create_in(type, ManagerPayload{PassManager(std::move(passes))});
}

Ref manager_add(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyPassManager.add", {"pass"}, 1);
  auto [pass_object] = signature.bind(args);
  // Converting may call the pass's Python methods: done before the borrow.
  PassListElement pass = pass_into_native(pass_object);
  PyPassManager().borrow_mut(self)->manager.add(std::move(pass));
  return none();
}

// The run works on a deep copy of the model on a copy of its environment:
// variables the passes create or remove never reach the caller. It takes
// its own copy of the manager (sharing the passes) and lets go of the
// Python object before any pass runs Python code, so a pass or another
// thread may use the manager meanwhile; an addition then applies from the
// next run.
Ref manager_run(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyPassManager.run", {"model"}, 1);
  auto [model_object] = signature.bind(args);
  const PassManager manager = PyPassManager().borrow(self)->manager;
  Model model = model_argument_deep("model", model_object);
  return create_output_object(manager.run_on_copy(std::move(model)));
}

Ref manager_backwards(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyPassManager.backwards", {"solution", "ir"}, 2);
  auto [solution_object, ir_object] = signature.bind(args);
  PyPassManager().borrow(self);
  argument("solution", [&] { return PySolution().downcast(solution_object); });
  auto output = argument("ir", [&] { return PyTransformationOutput().borrow(ir_object)->output; });
  return record_backward(output->record, solution_object);
}

Ref manager_str(PyObject* self) {
  return str(with_handlers_deferred([&] { return PyPassManager().borrow(self)->manager.render(); }));
}

}  // namespace

Class<ManagerPayload>& PyPassManager() {
  static Class<ManagerPayload> cls(ClassSpec{
      .name = "PyPassManager",
      .text_signature = "(passes)",
      .subclassable = false,
      .methods =
          {
              method<&manager_add>("add", "add($self, pass)\n--\n\nAppend a pass to the manager."),
              method<&manager_run>("run",
                                   "run($self, model)\n--\n\nRun the pass manager on a deep clone of the "
                                   "input model.\n\nThe Python "
                                   "binding does not mutate the caller's model in place; the\nreturned "
                                   "[`PyTransformationOutput`] "
                                   "contains the transformed model."),
              method<&manager_backwards>(
                  "backwards",
                  "backwards($self, solution, ir)\n--\n\nDeprecated compatibility wrapper "
                  "around [`PyTransformationOutput::backward`]."),
          },
      .slots = {slot<&manager_new>(Py_tp_new), slot<&manager_str>(Py_tp_str), slot<&manager_str>(Py_tp_repr)},
  });
  return cls;
}

}  // namespace qvm::py
