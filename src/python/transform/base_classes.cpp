// The five base classes of passes written in Python. They carry no state
// and define nothing but a constructor that ignores its arguments, so a
// subclass may give __init__ any signature; what marks a pass is the base it
// derives from.
#include "python/transform/python_pass.hpp"

namespace qvm::py {
namespace {

template <Class<PassBasePayload>& (*Self)()>
Ref new_instance(PyTypeObject* type, const Args&) {
  return Self().create_in(type, PassBasePayload{});
}

template <Class<PassBasePayload>& (*Self)()>
ClassSpec base_spec(const char* name) {
  return ClassSpec{
      .name = name,
      .text_signature = "(*args, **kwargs)",
      .doc = nullptr,
      .subclassable = true,
      .slots = {slot<&new_instance<Self>>(Py_tp_new)},
  };
}

}  // namespace

Class<PassBasePayload>& PyTransformationPass() {
  static Class<PassBasePayload> cls(base_spec<&PyTransformationPass>("PyTransformationPass"));
  return cls;
}

Class<PassBasePayload>& PyAnalysisPass() {
  static Class<PassBasePayload> cls(base_spec<&PyAnalysisPass>("PyAnalysisPass"));
  return cls;
}

Class<PassBasePayload>& PyMetaAnalysisPass() {
  static Class<PassBasePayload> cls(base_spec<&PyMetaAnalysisPass>("PyMetaAnalysisPass"));
  return cls;
}

Class<PassBasePayload>& PyControlFlowPass() {
  static Class<PassBasePayload> cls(base_spec<&PyControlFlowPass>("PyControlFlowPass"));
  return cls;
}

Class<PassBasePayload>& PyCompositePass() {
  static Class<PassBasePayload> cls(base_spec<&PyCompositePass>("PyCompositePass"));
  return cls;
}

std::optional<PassKind> python_pass_kind(PyObject* object) {
  if (PyControlFlowPass().is_instance(object)) return PassKind::ControlFlow;
  if (PyTransformationPass().is_instance(object)) return PassKind::Transformation;
  if (PyAnalysisPass().is_instance(object)) return PassKind::Analysis;
  if (PyMetaAnalysisPass().is_instance(object)) return PassKind::MetaAnalysis;
  if (PyCompositePass().is_instance(object)) return PassKind::Composite;
  return std::nullopt;
}

}  // namespace qvm::py
