// The native adapters of passes written in Python. Each holds what the
// conversion read once from the object's describing methods and the object
// itself; its run-time operation hands Python fresh copies (the model, the
// context) and copies what comes back before it touches the run.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "error/internal_fault.hpp"
#include "python/binding/as_model_error.hpp"
#include "python/binding/gil.hpp"
#include "python/model/model.hpp"
#include "python/transform/artifact.hpp"
#include "python/transform/python_object.hpp"
#include "python/transform/python_pass.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

// What the conversion read from the object.
struct Description {
  // The pass's name, read from its name() method.
  std::string name;
  // Read for control-flow, transformation, analysis and composite passes; meta-analyses leave it
  // empty.
  std::vector<std::string> requires_;
  std::vector<std::string> invalidates;
  // Filled only for control-flow passes, whose provides() returns a list.
  std::vector<std::string> provides_list;
  // Filled for analysis, meta-analysis and composite passes, whose provides() returns a single
  // key.
  std::string provides_key;
};

// Calls object.method() with no arguments and converts the result to a string; a failing call or
// conversion throws.
std::string text_result(PyObject* object, const char* method) {
  Ref result = call_python_method0(object, method);
  return std::string(to_str(result.get()));
}

// Iterates the returned sequence in order and converts each item to a string; an empty sequence
// gives an empty vector.
std::vector<std::string> list_result(PyObject* object, const char* method) {
  Ref result = call_python_method0(object, method);
  std::vector<std::string> names;
  for_each_in_sequence(result.get(), [&](PyObject* item) { names.emplace_back(to_str(item)); });
  return names;
}

// Which describing methods are called depends on the kind; provides is read as a list for control
// flow and as one string otherwise. A Pipeline kind is an internal fault.
Description describe(PyObject* object, PassKind kind) {
  Description d;
  d.name = text_result(object, "name");
  switch (kind) {
    case PassKind::ControlFlow:
      d.requires_ = list_result(object, "requires");
      d.invalidates = list_result(object, "invalidates");
      d.provides_list = list_result(object, "provides");
      break;
    case PassKind::Transformation:
      d.requires_ = list_result(object, "requires");
      d.invalidates = list_result(object, "invalidates");
      break;
    case PassKind::Analysis:
      d.requires_ = list_result(object, "requires");
      d.provides_key = text_result(object, "provides");
      break;
    case PassKind::MetaAnalysis:
      d.provides_key = text_result(object, "provides");
      break;
    case PassKind::Composite:
      d.requires_ = list_result(object, "requires");
      d.provides_key = text_result(object, "provides");
      d.invalidates = list_result(object, "invalidates");
      break;
    case PassKind::Pipeline:
      internal_fault("a pass written in Python is never a pipeline");
  }
  return d;
}

// A new PyModel over a copy of the run's model (sharing its environment).
Ref model_argument_for(const Model& model) { return create_model_object(payload_from_model(model.clone())); }

// A new PyPassContext over a copy of the cache (values shared).
Ref context_argument_for(const PassContext& context) { return create_context_object(context.snapshot()); }

// A new list of the steps as Python objects; a pass without a Python form
// throws its ModelError.
Ref pass_list_object(std::span<const PassListElement> steps) {
  // PyList_SET_ITEM steals the reference, hence release(). If a conversion throws midway, the
  // unfilled slots are still NULL, and CPython's list deallocation skips NULL items.
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(steps.size())));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Ref item = native_pass_to_python(steps[i]);
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// obj.<name>(args...) through the vectored method call.
template <typename... Objects>
Ref call_method(PyObject* object, const char* name, Objects... arguments) {
  // The call vector holds the target object first and then the arguments, so the count passed is 1
  // plus the number of arguments.
  Ref method_name = Ref::check(PyUnicode_InternFromString(name));
  PyObject* call[] = {object, arguments...};
  return Ref::check(PyObject_VectorcallMethod(
      method_name.get(), call, (1 + sizeof...(Objects)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// The model a Python pass returned, copied out of its PyModel (sharing its
// environment) under the model's reader lock.
Model returned_model(PyObject* object) {
  // The borrow holds the PyModel while the model's reader lock is taken and the model is cloned.
  auto borrowed = PyModel().borrow(object);
  return borrowed->model.read()->clone();
}

// The tuple _forward returned, checked for its length.
PyObject* forward_result(PyObject* result, Py_ssize_t length, const char* shape) {
  // A non-tuple raises the downcast error naming PyTuple. A tuple of the wrong length is an
  // internal ModelError carrying the expected shape text, e.g. "expected (_model, _artifact)".
  if (!PyTuple_Check(result)) throw_downcast_error(result, "PyTuple");
  if (PyTuple_GET_SIZE(result) != length) throw ModelError(ErrorKind::Internal, shape);
  return result;
}

// The module and qualified name of the pass object's class.
std::pair<std::string, std::string> class_name_of(PyObject* object) {
  // The class's __module__ and __qualname__ are recorded in the artifact beside the object
  // _forward returned.
  Ref cls = Ref::check(PyObject_GetAttrString(object, "__class__"));
  Ref module = Ref::check(PyObject_GetAttrString(cls.get(), "__module__"));
  std::string module_text(to_str(module.get()));
  Ref qualname = Ref::check(PyObject_GetAttrString(cls.get(), "__qualname__"));
  return {std::move(module_text), std::string(to_str(qualname.get()))};
}

void store_result(PassContext& context, const std::string& key, Ref result) {
  // The Python result is wrapped in an immutable shared PyAnalysisValue and inserted under the
  // key, so later readers share one object.
  context.insert_shared<PyAnalysisValue>(
      key, std::make_shared<const PyAnalysisValue>(PyAnalysisValue{PythonObject(std::move(result))}));
}

// The rewrite shared by transformations and composites: _forward on copies,
// the returned model copied into the run. Returns the artifact object and,
// for composites, the result object.
struct ForwardOutcome {
  std::pair<std::string, std::string> pass_class;
  Ref artifact;
  Ref result;
};

// The order matters: everything that can throw comes first, so a failure leaves the run's model as
// it was. That includes the class lookup, the Python call, the tuple check and copying the model
// out. The argument references are scoped so they drop right after the call.
ForwardOutcome forward(PyObject* object, Model& model, const PassContext& context_copy_source,
                       Py_ssize_t length, const char* shape) {
  ForwardOutcome outcome;
  outcome.pass_class = class_name_of(object);
  Ref returned;
  {
    Ref model_argument = model_argument_for(model);
    Ref context_argument = context_argument_for(context_copy_source);
    returned = call_method(object, "_forward", model_argument.get(), context_argument.get());
  }
  PyObject* tuple = forward_result(returned.get(), length, shape);
  Model rewritten = returned_model(PyTuple_GET_ITEM(tuple, 0));
  // The artifact and result get their own references, so they outlive the tuple released below.
  outcome.artifact = Ref::borrow(PyTuple_GET_ITEM(tuple, 1));
  if (length == 3) outcome.result = Ref::borrow(PyTuple_GET_ITEM(tuple, 2));
  // The tuple is dropped before the run's model is replaced.
  returned = Ref{};
  // The run's model is overwritten only after every step that can throw has passed.
  model = std::move(rewritten);
  return outcome;
}

ErasedArtifact erase(ForwardOutcome& outcome) {
  PythonAdapterArtifact record{std::move(outcome.pass_class.first), std::move(outcome.pass_class.second),
                               PythonObject(std::move(outcome.artifact))};
  return record.serialize();
}

class PyTransformationPassAdapter final : public TransformationPass {
 public:
  PyTransformationPassAdapter(Description d, Ref object)
      : name_(std::move(d.name)),
        requires_(std::move(d.requires_)),
        invalidates_(std::move(d.invalidates)),
        object_(std::move(object)) {}

  // Every Python transformation shares the fixed adapter id; analyses use their provides key
  // instead.
  std::string_view id() const override { return kTransformationAdapterId; }
  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  PyObject* object() const noexcept { return object_.get(); }

  // The GIL is held for the whole step, and any exception is turned into a ModelError by
  // as_model_error. The live context only serves as the source of the copy handed to Python.
  ErasedArtifact step(Model& model, PassContext& context) const override {
    WithGil lock;
    return as_model_error([&] {
      ForwardOutcome outcome = forward(object_.get(), model, context, 2, "expected (_model, _artifact)");
      return erase(outcome);
    });
  }

 private:
  std::string name_;
  std::vector<std::string> requires_;
  std::vector<std::string> invalidates_;
  PythonObject object_;
};

class PyCompositePassAdapter final : public CompositePass {
 public:
  PyCompositePassAdapter(Description d, Ref object)
      : name_(std::move(d.name)),
        requires_(std::move(d.requires_)),
        provides_(std::move(d.provides_key)),
        invalidates_(std::move(d.invalidates)),
        object_(std::move(object)) {}

  std::string_view id() const override { return kCompositeAdapterId; }
  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  std::string_view provides() const override { return provides_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  PyObject* object() const noexcept { return object_.get(); }

  // Python receives a copy of the snapshot. The third tuple element is stored in the live context
  // under provides_ before the artifact is erased.
  ErasedArtifact step(Model& model, const PassContext& snapshot, PassContext& context) const override {
    WithGil lock;
    return as_model_error([&] {
      ForwardOutcome outcome =
          forward(object_.get(), model, snapshot, 3, "expected (model, artifact, result)");
      store_result(context, provides_, std::move(outcome.result));
      return erase(outcome);
    });
  }

 private:
  std::string name_;
  std::vector<std::string> requires_;
  std::string provides_;
  std::vector<std::string> invalidates_;
  PythonObject object_;
};

class PyAnalysisPassAdapter final : public AnalysisPass {
 public:
  PyAnalysisPassAdapter(Description d, Ref object)
      : name_(std::move(d.name)),
        requires_(std::move(d.requires_)),
        provides_(std::move(d.provides_key)),
        object_(std::move(object)) {}

  // The id is the provides key, so two analyses providing the same key share an id.
  std::string_view id() const override { return provides_; }
  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  PyObject* object() const noexcept { return object_.get(); }

  // _run gets copies of the model and the snapshot, and its return value is stored unchanged under
  // provides_.
  void step(const Model& model, const PassContext& snapshot, PassContext& context) const override {
    WithGil lock;
    as_model_error([&] {
      Ref result;
      {
        Ref model_argument = model_argument_for(model);
        Ref context_argument = context_argument_for(snapshot);
        result = call_method(object_.get(), "_run", model_argument.get(), context_argument.get());
      }
      store_result(context, provides_, std::move(result));
    });
  }

 private:
  std::string name_;
  std::vector<std::string> requires_;
  std::string provides_;
  PythonObject object_;
};

class PyMetaAnalysisPassAdapter final : public MetaAnalysisPass {
 public:
  PyMetaAnalysisPassAdapter(Description d, Ref object)
      : name_(std::move(d.name)), provides_(std::move(d.provides_key)), object_(std::move(object)) {}

  std::string_view id() const override { return provides_; }
  std::string_view name() const override { return name_; }
  PyObject* object() const noexcept { return object_.get(); }

  // The whole step list is converted first; a step with no Python form fails the step with its
  // ModelError before _run is called.
  void step(std::span<const PassListElement> steps, PassContext& context) const override {
    WithGil lock;
    as_model_error([&] {
      Ref list = pass_list_object(steps);
      Ref result = call_method(object_.get(), "_run", list.get());
      context.insert_shared<PyMetaAnalysisValue>(
          provides_,
          std::make_shared<const PyMetaAnalysisValue>(PyMetaAnalysisValue{PythonObject(std::move(result))}));
    });
  }

 private:
  std::string name_;
  std::string provides_;
  PythonObject object_;
};

class PyControlFlowPassAdapter final : public ControlFlowPass {
 public:
  PyControlFlowPassAdapter(Description d, Ref object)
      : name_(std::move(d.name)),
        requires_(std::move(d.requires_)),
        invalidates_(std::move(d.invalidates)),
        provides_(std::move(d.provides_list)),
        object_(std::move(object)) {}

  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  std::span<const std::string> provides() const override { return provides_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  PyObject* object() const noexcept { return object_.get(); }

  // _run must return a PyControlFlowPlan. Its steps are cloned, so later changes to the Python
  // plan do not reach the returned native plan.
  ControlFlowPlan plan(const Model& model, const PassContext& context) const override {
    WithGil lock;
    return as_model_error([&] {
      Ref result;
      {
        Ref model_argument = model_argument_for(model);
        Ref context_argument = context_argument_for(context);
        result = call_method(object_.get(), "_run", model_argument.get(), context_argument.get());
      }
      auto borrowed = PyControlFlowPlan().borrow(result.get());
      return ControlFlowPlan{borrowed->plan.name, clone_pass_list(borrowed->plan.steps)};
    });
  }

 private:
  std::string name_;
  std::vector<std::string> requires_;
  std::vector<std::string> invalidates_;
  std::vector<std::string> provides_;
  PythonObject object_;
};

// An empty Ref means the pass has another interface or is a native pass of the same kind.
// Otherwise the result is a new reference to the wrapped Python object.
template <typename Adapter, typename Interface>
Ref object_if(const PassListElement& pass) {
  const auto* handle = pass.get_if<Interface>();
  if (handle == nullptr) return {};
  const auto* adapter = dynamic_cast<const Adapter*>(handle->get());
  return adapter != nullptr ? Ref::borrow(adapter->object()) : Ref{};
}

}  // namespace

// Description runs under as_model_error, so Python failures while reading name, requires or
// provides become ModelError. The adapter holds its own reference to the object.
PassListElement adapt_python_pass(PyObject* object, PassKind kind) {
  Description d = as_model_error([&] { return describe(object, kind); });
  Ref held = Ref::borrow(object);
  switch (kind) {
    case PassKind::ControlFlow:
      return PassListElement::make<PyControlFlowPassAdapter>(std::move(d), std::move(held));
    case PassKind::Transformation:
      return PassListElement::make<PyTransformationPassAdapter>(std::move(d), std::move(held));
    case PassKind::Analysis:
      return PassListElement::make<PyAnalysisPassAdapter>(std::move(d), std::move(held));
    case PassKind::MetaAnalysis:
      return PassListElement::make<PyMetaAnalysisPassAdapter>(std::move(d), std::move(held));
    case PassKind::Composite:
      return PassListElement::make<PyCompositePassAdapter>(std::move(d), std::move(held));
    case PassKind::Pipeline:
      break;
  }
  internal_fault("a pass written in Python is never a pipeline");
}

// Pipelines and native passes give an empty Ref.
Ref python_pass_object(const PassListElement& pass) {
  switch (pass.kind()) {
    case PassKind::Transformation:
      return object_if<PyTransformationPassAdapter, TransformationPass>(pass);
    case PassKind::Analysis:
      return object_if<PyAnalysisPassAdapter, AnalysisPass>(pass);
    case PassKind::MetaAnalysis:
      return object_if<PyMetaAnalysisPassAdapter, MetaAnalysisPass>(pass);
    case PassKind::ControlFlow:
      return object_if<PyControlFlowPassAdapter, ControlFlowPass>(pass);
    case PassKind::Composite:
      return object_if<PyCompositePassAdapter, CompositePass>(pass);
    case PassKind::Pipeline:
      break;
  }
  return {};
}

// Objects that python_pass_kind does not recognise give nullopt rather than an error.
std::optional<PassListElement> python_pass_into_native(PyObject* object) {
  const std::optional<PassKind> kind = python_pass_kind(object);
  if (!kind) return std::nullopt;
  return adapt_python_pass(object, *kind);
}

// A missing key, or a value stored by a native pass, gives nullopt. A Python-backed analysis or
// meta-analysis value gives a new reference to its object.
std::optional<Ref> python_analysis_result(const PassContext& context, std::string_view key) {
  const AnalysisValue* entry = context.find(key);
  if (entry == nullptr) return std::nullopt;
  if (auto value = entry->get<PyAnalysisValue>()) return value->object.ref();
  if (auto value = entry->get<PyMetaAnalysisValue>()) return value->object.ref();
  return std::nullopt;
}

}  // namespace qvm::py
