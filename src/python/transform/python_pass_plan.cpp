// PyControlFlowPlan: what a control-flow pass written in Python returns from
// _run, a name and the steps the run goes on with.
#include "python/transform/python_pass.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

Ref plan_new(PyTypeObject* type, const Args& args) {
  static const Signature<2> signature("PyControlFlowPlan", {"name", "steps"}, 2);
  auto [name_object, steps_object] = signature.bind(args);
  std::string name(argument("name", [&] { return to_str(name_object); }));
  PassList steps = pipeline_or_pass_vec_into_native("steps", steps_object);
  return PyControlFlowPlan().create_in(
      type, ControlFlowPlanPayload{ControlFlowPlan{std::move(name), std::move(steps)}});
}

Ref plan_name(PyObject* self) { return str(PyControlFlowPlan().borrow(self)->plan.name); }

}  // namespace

Class<ControlFlowPlanPayload>& PyControlFlowPlan() {
  static Class<ControlFlowPlanPayload> cls(ClassSpec{
      .name = "PyControlFlowPlan",
      .text_signature = "(name, steps)",
      .doc = nullptr,
      .subclassable = false,
      .getset = {getter<&plan_name>("name", nullptr)},
      .slots = {slot<&plan_new>(Py_tp_new)},
  });
  return cls;
}

Ref create_control_flow_plan(ControlFlowPlan plan) {
  return PyControlFlowPlan().create(ControlFlowPlanPayload{std::move(plan)});
}

}  // namespace qvm::py
