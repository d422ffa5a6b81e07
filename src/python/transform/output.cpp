// PyTransformationOutput: the model, record and context of one run.
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

// Returns a copy of the shared pointer, so the output stays alive after the borrow ends.
std::shared_ptr<const TransformationOutput> output_of(PyObject* self) {
  return PyTransformationOutput().borrow(self)->output;
}

Ref output_model(PyObject* self) {
  // Clones the model on each access, so changes to the returned model never reach the stored
  // output, and two reads give two separate objects.
  return create_model_object(payload_from_model(output_of(self)->model.clone()));
}

Ref output_record(PyObject* self) { return create_record_object(output_of(self)->record); }

// Each access wraps a fresh snapshot of the stored context.
Ref output_context(PyObject* self) { return create_context_object(output_of(self)->context.snapshot()); }

}  // namespace

// The output is stored behind a shared pointer to const; the getters only read it and copy out.
Ref create_output_object(TransformationOutput output) {
  return PyTransformationOutput().create(
      OutputPayload{std::make_shared<const TransformationOutput>(std::move(output))});
}

Class<OutputPayload>& PyTransformationOutput() {
  static Class<OutputPayload> cls(ClassSpec{
      .name = "PyTransformationOutput",
      .doc = "",
      .subclassable = false,
      .getset = {getter<&output_model>("model", "Return the transformed model."),
                 getter<&output_record>("record",
                                        "Return the transformation record used for backwards mapping."),
                 getter<&output_context>(
                     "context", "Return the analysis context accumulated while running the pipeline.")},
  });
  return cls;
}

}  // namespace qvm::py
