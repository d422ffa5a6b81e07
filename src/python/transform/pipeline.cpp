// PyPipeline and the two built-in pipeline classes.
#include "python/binding/toolkit.hpp"
#include "python/transform/transform.hpp"
#include "transform/passes/builtin_pipelines.hpp"

namespace qvm::py {
namespace {

// The name must be a str. Steps are converted, then check_nesting runs before any Python object
// exists, so a pipeline that fails it is never created.
Ref pipeline_new(PyTypeObject* type, const Args& args) {
  static const Signature<2> signature("PyPipeline", {"name", "steps"}, 2);
  auto [name_object, steps_object] = signature.bind(args);
  std::string name(argument("name", [&] { return to_str(name_object); }));
  // None is refused here with the downcast error naming Sequence, reported under "steps".
  if (steps_object == Py_None) {
    argument("steps", [&]() -> int { throw_downcast_error(steps_object, "Sequence"); });
  }
  Pipeline pipeline{std::move(name), pass_sequence_into_native("steps", steps_object)};
  pipeline.check_nesting();
  return PyPipeline().create_in(type, PipelinePayload{std::move(pipeline)});
}

Ref pipeline_name(PyObject* self) { return str(PyPipeline().borrow(self)->pipeline.name); }

// Collect is one of Pipeline's collect_* functions. The borrow and the collection run inside
// with_handlers_deferred, and the set becomes a list only after that.
template <void (*Collect)(std::span<const PassListElement>, NameSet&)>
Ref pipeline_names(PyObject* self) {
  NameSet names = with_handlers_deferred([&] {
    NameSet collected;
    Collect(PyPipeline().borrow(self)->pipeline.steps, collected);
    return collected;
  });
  return str_list(names);
}

// Holds a mutable borrow of the pipeline while the pass is converted and appended through
// add_step.
Ref pipeline_add(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyPipeline.add", {"pass"}, 1);
  auto [pass_object] = signature.bind(args);
  auto pipeline = PyPipeline().borrow_mut(self);
  pipeline->pipeline.add_step(pass_into_native(pass_object));
  return none();
}

// Removes every step; the name is kept.
Ref pipeline_clear(PyObject* self) {
  PyPipeline().borrow_mut(self)->pipeline.steps.clear();
  return none();
}

// Copies the step list out first, so no borrow is held while native_pass_to_python builds the
// Python objects.
Ref pipeline_passes(PyObject* self) {
  const PassList steps = PyPipeline().borrow(self)->pipeline.steps;
  return list_of(steps, [](const PassListElement& step) { return native_pass_to_python(step); });
}

// Used for both __str__ and __repr__.
Ref pipeline_str(PyObject* self) {
  return str(with_handlers_deferred([&] { return PyPipeline().borrow(self)->pipeline.render(0); }));
}

// Takes no arguments. The pipeline returned by the factory is copied into the payload.
Ref to_binary_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyToBinaryMinimizationPipeline", args);
  return PyToBinaryMinimizationPipeline().create_in(type,
                                                    PipelinePayload{*to_binary_minimization_pipeline()});
}

// penalty_scaling is converted to a double and passed to the factory that builds the pipeline.
Ref to_unconstrained_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyToUnconstrainedBinaryPipeline", {"penalty_scaling"}, 1);
  auto [scaling_object] = signature.bind(args);
  const double scaling = argument("penalty_scaling", [&] { return to_f64(scaling_object); });
  return PyToUnconstrainedBinaryPipeline().create_in(
      type, PipelinePayload{*constrained_to_unconstrained_pipeline(scaling)});
}

// Cls picks the class to borrow through, so each built-in pipeline class renders its own payload.
template <auto Cls>
Ref builtin_pipeline_str(PyObject* self) {
  return str(with_handlers_deferred([&] { return Cls().borrow(self)->pipeline.render(0); }));
}

}  // namespace

// The pipeline is copied into the new object's payload.
Ref create_pipeline_object(const Pipeline& pipeline) {
  return PyPipeline().create(PipelinePayload{pipeline});
}

// A subclassable class, built once on the first call.
Class<PipelinePayload>& PyPipeline() {
  static Class<PipelinePayload> cls(ClassSpec{
      .name = "PyPipeline",
      .text_signature = "(name, steps)",
      .subclassable = true,
      .methods =
          {
              method<&pipeline_name>("name", "name($self)\n--\n\nReturn the configured name."),
              method<&pipeline_names<&Pipeline::collect_requires>>(
                  "requires", "requires($self)\n--\n\nReturn the analyses required by the pipeline."),
              method<&pipeline_names<&Pipeline::collect_provides>>(
                  "provides", "provides($self)\n--\n\nReturn the analyses produced by the pipeline."),
              method<&pipeline_names<&Pipeline::collect_invalidates>>(
                  "invalidates",
                  "invalidates($self)\n--\n\nReturn the analyses invalidated by the pipeline."),
              method<&pipeline_add>("add",
                                    "add($self, pass)\n--\n\nAppend one pass to the end of the pipeline."),
              method<&pipeline_clear>("clear", "clear($self)\n--\n\nRemove all steps from the pipeline."),
              method<&pipeline_passes>(
                  "passes",
                  "passes($self)\n--\n\nMaterialize the stored steps back into Python wrapper objects."),
          },
      .slots = {slot<&pipeline_new>(Py_tp_new), slot<&pipeline_str>(Py_tp_str),
                slot<&pipeline_str>(Py_tp_repr)},
  });
  return cls;
}

// The built-in pipeline classes share PipelinePayload with PyPipeline but are separate types,
// which is why pipeline_into_native tests them on their own.
Class<PipelinePayload>& PyToBinaryMinimizationPipeline() {
  static Class<PipelinePayload> cls(ClassSpec{
      .name = "PyToBinaryMinimizationPipeline",
      .text_signature = "()",
      .subclassable = true,
      .slots = {slot<&to_binary_new>(Py_tp_new),
                slot<&builtin_pipeline_str<&PyToBinaryMinimizationPipeline>>(Py_tp_str)},
  });
  return cls;
}

// Its tp_new requires penalty_scaling, unlike the minimization pipeline.
Class<PipelinePayload>& PyToUnconstrainedBinaryPipeline() {
  static Class<PipelinePayload> cls(ClassSpec{
      .name = "PyToUnconstrainedBinaryPipeline",
      .text_signature = "(penalty_scaling)",
      .subclassable = true,
      .slots = {slot<&to_unconstrained_new>(Py_tp_new),
                slot<&builtin_pipeline_str<&PyToUnconstrainedBinaryPipeline>>(Py_tp_str)},
  });
  return cls;
}

}  // namespace qvm::py
