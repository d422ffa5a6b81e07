// PyPassManager: a pass list converted once, run on private deep copies.
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

Ref manager_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyPassManager", {"passes"}, 1);
  auto [passes_object] = signature.bind(args);
  std::vector<Pass> passes;
  if (passes_object != Py_None) passes = pass_sequence_into_native("passes", passes_object);
  return PyPassManager().create_in(type, ManagerPayload{std::move(passes)});
}

Ref manager_add(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyPassManager.add", {"pass"}, 1);
  auto [pass_object] = signature.bind(args);
  // Converting may call the pass's Python methods: done before the borrow.
  Pass pass = pass_into_native(pass_object);
  PyPassManager().borrow_mut(self)->passes.push_back(std::move(pass));
  return none();
}

// The run works on a deep copy of the model on a copy of its environment:
// variables the passes create or remove never reach the caller. It takes
// its own list of the passes (sharing them) and lets go of the manager
// before any pass runs Python code, so a pass or another thread may use the
// manager meanwhile; an addition then applies from the next run.
Ref manager_run(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyPassManager.run", {"model"}, 1);
  auto [model_object] = signature.bind(args);
  const std::vector<Pass> passes = clone_pass_list(PyPassManager().borrow(self)->passes);
  Model model = model_argument_deep("model", model_object);
  SatisfiedSet satisfied;
  PassManager::check_requirements(passes, satisfied);
  PassContext context;
  TransformationRecord record = PassManager::run_steps(model, passes, context);
  return create_output_object(TransformationOutput{std::move(model), std::move(record), std::move(context)});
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
  return str("PassManager\n" + render_steps(PyPassManager().borrow(self)->passes, 0));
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
