// Passes written in Python: the five base classes users derive from, the
// native adapters that let their instances stand in pass lists, the plan a
// Python control-flow pass returns, and the cache values that hold the
// Python results of analyses, composites and meta-analyses.
//
// A pass object is recognised by its base class (python_pass_kind) and
// turned into a native pass once, when it is handed over (adapt_python_pass).
// The adapter reads the object's describing methods at that moment and keeps
// the object itself, whose run-time methods (_forward, _run) it calls during
// runs. The reverse, from a native pass back to the Python object, is
// python_pass_object.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "python/binding/toolkit.hpp"
#include "python/transform/python_object.hpp"
#include "transform/pass.hpp"
#include "transform/pass_context.hpp"

namespace qvm::py {

// --- base classes ---

// Instances of the base classes carry no state of their own.
struct PassBasePayload {};

Class<PassBasePayload>& PyTransformationPass();
Class<PassBasePayload>& PyAnalysisPass();
Class<PassBasePayload>& PyMetaAnalysisPass();
Class<PassBasePayload>& PyControlFlowPass();
Class<PassBasePayload>& PyCompositePass();

// The kind of pass the object becomes by the base class it derives from,
// tested in the order control flow, transformation, analysis,
// meta-analysis, composite; nothing when it derives from none of them (and
// never Pipeline). Never raises.
std::optional<PassKind> python_pass_kind(PyObject* object);

// --- adapters ---

// The ids every Python transformation, resp. composite, reports: the record
// entries carry them and the backward registry keys the one backward step
// of passes written in Python under them.
inline constexpr std::string_view kTransformationAdapterId = "quorvelmodel::PyTransformationPassAdapter";
inline constexpr std::string_view kCompositeAdapterId = "quorvelmodel::PyCompositePassAdapter";

// The native pass for an instance of a base class: calls, in this order and
// once, name(), then what the kind needs of requires(), invalidates() and
// provides(), and keeps a reference to the object. A method that raises or
// whose result does not convert throws the ModelError made from the Python
// exception (the later methods are not called).
PassListElement adapt_python_pass(PyObject* object, PassKind kind);

// The conversion's entry: the adapter of an object derived from one of the
// five base classes, nothing for any other object.
std::optional<PassListElement> python_pass_into_native(PyObject* object);

// The Python object an adapter wraps (a new reference), or an empty Ref when
// the pass is not an adapter of a pass written in Python.
Ref python_pass_object(const PassListElement& pass);

// --- the plan of a Python control-flow pass ---

struct ControlFlowPlanPayload {
  ControlFlowPlan plan;
};

// PyControlFlowPlan(name, steps): not subclassable; `name` read-only.
Class<ControlFlowPlanPayload>& PyControlFlowPlan();

// A new PyControlFlowPlan holding the plan.
Ref create_control_flow_plan(ControlFlowPlan plan);

// --- Python results in the pass context ---

// The result of a Python analysis or composite, and of a Python
// meta-analysis: one Python object, shared by reference with whoever reads it.
struct PyAnalysisValue {
  PythonObject object;
};
struct PyMetaAnalysisValue {
  PythonObject object;
};

// The Python object stored under the key by a pass written in Python (either
// kind of value), as a new reference; nothing when the key is absent or
// holds a value of another type.
std::optional<Ref> python_analysis_result(const PassContext& context, std::string_view key);

// --- backward steps ---

// Inserts the one backward step of passes written in Python under the ids of
// the transformation and composite adapters into the process's registry,
// which holds the built-in steps from its creation. Module start-up calls it.
void register_python_backward_steps();

}  // namespace qvm::py
