// PyIfElsePass: a control-flow pass whose branch a Python callable chooses.
#include "python/binding/as_model_error.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/transform/python_object.hpp"
#include "python/transform/transform.hpp"
#include "transform/if_else_pass.hpp"

namespace qvm::py {
namespace {

// Calls the Python condition with a copy of the model (environment shared)
// and a snapshot of the context; nothing the callable does reaches the run.
class PyConditionAdapter final : public IfElseCondition {
 public:
  explicit PyConditionAdapter(Ref callable) : callable_(std::move(callable)) {}

  // A Python failure becomes the ModelError that carries the exception.
  bool evaluate(const Model& model, const PassContext& context) const override {
    WithGil lock;
    return as_model_error([&] { return call(model, context); });
  }

 private:
  bool call(const Model& model, const PassContext& context) const {
    Ref model_object = create_model_object(payload_from_model(model.clone()));
    Ref context_object = create_context_object(context.snapshot());
    Ref result = Ref::check(
        PyObject_CallFunctionObjArgs(callable_.get(), model_object.get(), context_object.get(), nullptr));
    return to_bool(result.get());
  }

  PythonObject callable_;  // released under the interpreter lock, wherever the pass is dropped
};

// A branch: a PyPipeline's steps (copied), or a sequence of pass objects;
// anything else is the union error naming both forms.
PassList branch_steps(const char* name, PyObject* object) {
  return pipeline_or_pass_vec_into_native(name, object);
}

const IfElsePass& if_else_of(const SharedBorrow<IfElsePayload>& borrow) {
  return static_cast<const IfElsePass&>(*borrow->pass);
}

Ref if_else_new(PyTypeObject* type, const Args& args) {
  static const Signature<4> signature("PyIfElsePass", {"condition", "then", "otherwise", "name"}, 4);
  auto [condition, then_object, otherwise_object, name_object] = signature.bind(args);
  std::optional<std::string> name;
  if (name_object != Py_None) name = std::string(argument("name", [&] { return to_str(name_object); }));
  auto adapter = std::make_shared<const PyConditionAdapter>(Ref::borrow(condition));
  PassList then_steps = branch_steps("then", then_object);
  PassList otherwise_steps = branch_steps("otherwise", otherwise_object);
  auto pass = IfElsePass::create(std::move(name), std::move(adapter), std::move(then_steps),
                                 std::move(otherwise_steps));
  return PyIfElsePass().create_in(type, IfElsePayload{std::move(pass)});
}

Ref if_else_name(PyObject* self) { return str(PyIfElsePass().borrow(self)->pass->name()); }
Ref if_else_requires(PyObject* self) { return str_list(PyIfElsePass().borrow(self)->pass->requirements()); }
Ref if_else_provides(PyObject* self) { return str_list(PyIfElsePass().borrow(self)->pass->provides()); }
Ref if_else_invalidates(PyObject* self) { return str_list(PyIfElsePass().borrow(self)->pass->invalidates()); }
// run(model, ctx): the plan the condition chooses for a copy of the model.
Ref if_else_run(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyIfElsePass.run", {"model", "ctx"}, 2);
  auto [model_object, ctx_object] = signature.bind(args);
  auto pass = PyIfElsePass().borrow(self);
  const Model model = model_argument_shallow("model", model_object);
  auto context = argument("ctx", [&] { return PyPassContext().borrow(ctx_object); });
  return create_control_flow_plan(if_else_of(pass).plan(model, context->context));
}

Ref if_else_str(PyObject* self) {
  return str(with_handlers_deferred([&] { return if_else_of(PyIfElsePass().borrow(self)).render(); }));
}

}  // namespace

PassListElement if_else_into_native(PyObject* object) {
  return PassListElement(PyIfElsePass().borrow(object)->pass);
}

Ref if_else_to_python(const std::shared_ptr<const ControlFlowPass>& pass) {
  if (pass->as<IfElsePass>() == nullptr) return Ref();
  return PyIfElsePass().create(IfElsePayload{pass});
}

Class<IfElsePayload>& PyIfElsePass() {
  static Class<IfElsePayload> cls(ClassSpec{
      .name = "PyIfElsePass",
      .text_signature = "(condition, then, otherwise, name)",
      .subclassable = true,
      .methods =
          {
              method<&if_else_name>("name", "name($self)\n--\n\n"),
              method<&if_else_requires>("requires", "requires($self)\n--\n\n"),
              method<&if_else_provides>("provides", "provides($self)\n--\n\n"),
              method<&if_else_invalidates>("invalidates", "invalidates($self)\n--\n\n"),
              method<&if_else_run>("run", "run($self, model, ctx)\n--\n\n"),
          },
      .slots = {slot<&if_else_new>(Py_tp_new), slot<&if_else_str>(Py_tp_str)},
  });
  return cls;
}

}  // namespace qvm::py
