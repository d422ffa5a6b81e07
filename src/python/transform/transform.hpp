// The Python face of the pass framework: the pass context, the built-in
// pass and analysis classes with their artifacts, pipelines, the pass
// manager, its output and records, and the conversions between Python pass
// objects and native pass-list elements.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "python/binding/class.hpp"
#include "python/binding/convert.hpp"
#include "python/transform/python_pass.hpp"
#include "transform/pass.hpp"
#include "transform/pass_context.hpp"
#include "transform/pass_manager.hpp"
#include "transform/record.hpp"

namespace qvm::py {

// ---- context ----

struct ContextPayload {
  PassContext context;
};
Class<ContextPayload>& PyPassContext();
Ref create_context_object(PassContext context);

// ---- arguments shared by the pass, analysis and manager classes ----

// A PyModel (or subclass) argument, deep-copied onto a copy of its
// environment, so nothing done to the copy reaches the caller.
Model model_argument_deep(const char* name, PyObject* object);
// A PyModel (or subclass) argument, copied with its environment shared.
Model model_argument_shallow(const char* name, PyObject* object);
// A copy of a PySolution (or subclass) argument, taken under its lock.
Solution solution_argument(const char* name, PyObject* object);
// A new list of str.
template <typename Names>
Ref str_list(const Names& names) {
  return list_of(names, [](const auto& name) { return str(name); });
}

// ---- conversions between Python pass objects and pass-list elements ----

// One pass object as a native element: built-in classes give new native
// passes with their settings, pipelines a copy, passes written in Python
// their adapters; anything else raises TypeError "Invalid pass object ...".
PassListElement pass_into_native(PyObject* object);
// A sequence of pass objects (not a str) converted in order; a refused
// sequence raises the argument error naming `name`.
PassList pass_sequence_into_native(const char* name, PyObject* object);
// The two halves: the items of a pass sequence (a str or a non-sequence
// raises the binding layer's TypeError), and their conversion in order.
std::vector<Ref> read_pass_sequence(PyObject* object);
PassList passes_into_native(const std::vector<Ref>& items);
// A step-list argument: a PyPipeline gives a copy of its steps (the passes
// shared), anything else is read as a sequence of pass objects; an object
// that is neither raises the union-argument TypeError naming `name` and
// why each form failed.
PassList pipeline_or_pass_vec_into_native(const char* name, PyObject* object);
// A pass-list element as a Python object (a new object of its class for
// built-in passes, the wrapped object for adapters, a PyPipeline for
// pipelines); unknown passes throw ModelError::Compilation.
Ref native_pass_to_python(const PassListElement& pass);
// A copy of a PyPipeline's pipeline; null when the object is not one or is
// held exclusively.
std::shared_ptr<const Pipeline> try_copy_pipeline(PyObject* object);

// ---- if-else ----

struct IfElsePayload {
  std::shared_ptr<const ControlFlowPass> pass;  // an IfElsePass
};
Class<IfElsePayload>& PyIfElsePass();
PassListElement if_else_into_native(PyObject* object);
// A new PyIfElsePass sharing the pass; null for other control-flow passes.
Ref if_else_to_python(const std::shared_ptr<const ControlFlowPass>& pass);

// ---- pipelines ----

struct PipelinePayload {
  Pipeline pipeline;
};
Class<PipelinePayload>& PyPipeline();
Class<PipelinePayload>& PyToBinaryMinimizationPipeline();
Class<PipelinePayload>& PyToUnconstrainedBinaryPipeline();
Ref create_pipeline_object(const Pipeline& pipeline);

// ---- manager, output, record ----

struct ManagerPayload {
  PassManager manager;
};
Class<ManagerPayload>& PyPassManager();

struct OutputPayload {
  std::shared_ptr<const TransformationOutput> output;
};
Class<OutputPayload>& PyTransformationOutput();
Ref create_output_object(TransformationOutput output);

struct RecordPayload {
  TransformationRecord record;
};
Class<RecordPayload>& PyTransformationRecord();
Ref create_record_object(TransformationRecord record);
// The record mapped backward: a copy of the solution through every entry.
Ref record_backward(const TransformationRecord& record, PyObject* solution);

// ---- record entries ----

struct EntryPayload {
  PassEntry entry;
};
// The base class and its six variant classes (PyPassEntry.Transform, ...).
Class<EntryPayload>& PyPassEntry();
Class<EntryPayload>& PyPassEntryTransform();
Class<EntryPayload>& PyPassEntryAnalysis();
Class<EntryPayload>& PyPassEntryMetaAnalysis();
Class<EntryPayload>& PyPassEntryPipeline();
Class<EntryPayload>& PyPassEntryControlFlow();
Class<EntryPayload>& PyPassEntryComposite();
// A new object of the variant class of the entry's tag.
Ref create_entry_object(PassEntry entry);

}  // namespace qvm::py

namespace qvm::py {

// A new bytes object with a copy of the bytes.
Ref bytes_object(std::span<const std::uint8_t> bytes);

}  // namespace qvm::py
