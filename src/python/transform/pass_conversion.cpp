// Python pass objects to pass-list elements and back.
#include <cstring>
#include <string>

#include "error/model_error.hpp"
#include "python/transform/builtin_passes.hpp"
#include "transform/if_else_pass.hpp"

namespace qvm::py {
namespace {

// Returns an element that shares the pass already owned by the Python object, or nullopt if the
// object is not an instance of cls.
template <typename Native>
std::optional<PassListElement> shared_pass(Class<NativePassPayload<Native>>& cls, PyObject* object) {
  if (!cls.is_instance(object)) return std::nullopt;
  return PassListElement(cls.borrow(object)->pass);
}

// The built-in pass and analysis classes (an object is an instance of one
// of them at most: their layouts exclude each other as bases).
std::optional<PassListElement> builtin_into_native(PyObject* object) {
// X-macro: each entry in the .def file expands to one instance check, tried in file order, and the
// first match returns.
#define QVM_PY_ANALYSIS(Type, Id, Result, PyClass) \
  if (auto pass = shared_pass(PyClass(), object)) return pass;
#define QVM_PY_TRANSFORMATION(Type, Id, PyClass) \
  if (auto pass = shared_pass(PyClass(), object)) return pass;
#include "python/transform/builtin_pass_classes.def"
  return std::nullopt;
}

// The two built-in pipeline classes are tested first, then PyPipeline. In every case the pipeline
// is copied into a new shared Pipeline, so later edits to the Python object leave the pass list
// unchanged.
std::optional<PassListElement> pipeline_into_native(PyObject* object) {
  for (auto* cls : {&PyToBinaryMinimizationPipeline(), &PyToUnconstrainedBinaryPipeline()}) {
    if (cls->is_instance(object))
      return PassListElement(std::make_shared<const Pipeline>(cls->borrow(object)->pipeline));
  }
  if (auto pipeline = try_copy_pipeline(object)) return PassListElement(std::move(pipeline));
  return std::nullopt;
}

// "{module}" of the object's class, or "<unknown>".
std::string class_module(PyObject* object) {
  // Any failure along the way (no __class__, no __module__, a non-str module, failed UTF-8
  // conversion) clears the Python error and yields "<unknown>".
  Ref cls = Ref::steal(PyObject_GetAttrString(object, "__class__"));
  Ref module = cls ? Ref::steal(PyObject_GetAttrString(cls.get(), "__module__")) : Ref();
  if (!module || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return "<unknown>";
  }
  const char* text = PyUnicode_AsUTF8(module.get());
  if (text == nullptr) {
    PyErr_Clear();
    return "<unknown>";
  }
  return text;
}

// Only the last dotted part of tp_name is kept, and the module comes from __module__. For example,
// tp_name "a.b.Foo" with __module__ "a.b" gives "a.b.Foo" in the TypeError.
[[noreturn]] void throw_invalid_pass(PyObject* object) {
  const char* type_name = Py_TYPE(object)->tp_name;
  const char* dot = std::strrchr(type_name, '.');
  const std::string name = dot != nullptr ? dot + 1 : type_name;
  throw_error(PyExc_TypeError, "Invalid pass object of type '" + class_module(object) + "." + name +
                                   "'. Expected \nPass/AnalysisPass/TransformationPass/ControlFlowPass.");
}

// A new object of the class of the built-in pass, sharing it; an empty Ref
// when the pass is not a Native.
template <typename Native, typename Interface>
Ref builtin_object(Class<NativePassPayload<Native>>& cls, const std::shared_ptr<const Interface>& pass) {
  // Returns an empty Ref when the pass is not a Native. Otherwise static_pointer_cast shares
  // ownership with the new object instead of copying the pass.
  if (pass->template as<Native>() == nullptr) return Ref();
  return cls.create({std::static_pointer_cast<const Native>(pass)});
}

// Tries each built-in transformation class in .def order; an empty Ref means none matched.
Ref transformation_to_python(const std::shared_ptr<const TransformationPass>& pass) {
#define QVM_PY_TRANSFORMATION(Type, Id, PyClass) \
  if (Ref object = builtin_object(PyClass(), pass)) return object;
#include "python/transform/builtin_pass_classes.def"
  return Ref();
}

Ref analysis_to_python(const std::shared_ptr<const AnalysisPass>& pass) {
#define QVM_PY_ANALYSIS(Type, Id, Result, PyClass) \
  if (Ref object = builtin_object(PyClass(), pass)) return object;
#include "python/transform/builtin_pass_classes.def"
  return Ref();
}

// Raised as a Compilation ModelError, e.g. "cannot convert analysis pass 'x' to a python pass.".
[[noreturn]] void throw_unconvertible(std::string_view kind, std::string_view name) {
  throw ModelError(ErrorKind::Compilation, "cannot convert " + std::string(kind) + " pass '" +
                                               std::string(name) + "' to a python pass.");
}

}  // namespace

// Returns null when try_borrow fails. Otherwise the pipeline is copied, not shared.
std::shared_ptr<const Pipeline> try_copy_pipeline(PyObject* object) {
  auto borrowed = PyPipeline().try_borrow(object);
  if (!borrowed) return nullptr;
  return std::make_shared<const Pipeline>((*borrowed)->pipeline);
}

// Order of tests: built-in classes, the if-else pass, pipelines, then Python-defined passes. The
// first match wins; an object matching none raises the invalid-pass TypeError.
PassListElement pass_into_native(PyObject* object) {
  if (auto pass = builtin_into_native(object)) return std::move(*pass);
  if (PyIfElsePass().is_instance(object)) return if_else_into_native(object);
  if (auto pass = pipeline_into_native(object)) return std::move(*pass);
  if (auto pass = python_pass_into_native(object)) return std::move(*pass);
  throw_invalid_pass(object);
}

// Collects every item before any conversion, so conversions, which may run Python code, never
// interleave with iterating the sequence.
std::vector<Ref> read_pass_sequence(PyObject* object) {
  std::vector<Ref> items;
  for_each_in_sequence(object, [&](PyObject* item) { items.push_back(Ref::borrow(item)); });
  return items;
}

// Converts in sequence order. The first item that fails throws, and no partial list is returned.
PassList passes_into_native(const std::vector<Ref>& items) {
  PassList passes;
  passes.reserve(items.size());
  for (const Ref& item : items) passes.push_back(pass_into_native(item.get()));
  return passes;
}

// Only reading the sequence is reported under name; errors from converting single items propagate
// as raised.
PassList pass_sequence_into_native(const char* name, PyObject* object) {
  return passes_into_native(argument(name, [&] { return read_pass_sequence(object); }));
}

// A PyPipeline yields a copy of its steps; anything else must be a sequence of pass objects. If
// reading fails, both alternatives are recorded as failures and one union error is raised under
// name.
PassList pipeline_or_pass_vec_into_native(const char* name, PyObject* object) {
  if (auto pipeline = try_copy_pipeline(object)) return pipeline->steps;
  std::vector<Ref> items;
  try {
    items = read_pass_sequence(object);
  } catch (const PythonErrorSet&) {
    // Takes the sequence error and clears it, so the PyPipeline borrow attempt starts with no
    // exception set.
    PyObject* sequence_error = PyErr_GetRaisedException();
    UnionFailures failures("PipelineOrPassVec", {"Pipeline", "PassVec"});
    try {
      PyPipeline().borrow(object);
    } catch (const PythonErrorSet&) {
      failures.failed();
    }
    // Reinstates the sequence error, so the second failed() call, for PassVec, is made with it
    // set.
    PyErr_SetRaisedException(sequence_error);
    failures.failed();
    argument(name, [&]() -> int { failures.raise(); });
  }
  return passes_into_native(items);
}

// Python-defined passes come back as their own wrapped object first. Otherwise the kind decides:
// meta-analysis and composite passes always throw, and a pipeline becomes a new PyPipeline holding
// a copy.
Ref native_pass_to_python(const PassListElement& pass) {
  if (Ref wrapped = python_pass_object(pass)) return wrapped;
  const std::string_view name = pass.name();
  switch (pass.kind()) {
    case PassKind::Transformation:
      if (Ref r = transformation_to_python(*pass.get_if<TransformationPass>())) return r;
      throw_unconvertible("transformation", name);
    case PassKind::Analysis:
      if (Ref r = analysis_to_python(*pass.get_if<AnalysisPass>())) return r;
      throw_unconvertible("analysis", name);
    case PassKind::MetaAnalysis:
      throw_unconvertible("meta-analysis", name);
    case PassKind::ControlFlow:
      if (Ref r = if_else_to_python(*pass.get_if<ControlFlowPass>())) return r;
      throw_unconvertible("control-flow", name);
    case PassKind::Composite:
      throw_unconvertible("composite", name);
    case PassKind::Pipeline:
      return create_pipeline_object(**pass.get_if<Pipeline>());
  }
  // Reached only for a kind outside the enumerators handled in the switch.
  throw_unconvertible("transformation", name);
}

}  // namespace qvm::py
