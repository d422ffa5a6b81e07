// PyPassContext: the analysis cache of a run, read-only from Python.
#include "core/model_specs.hpp"
#include "python/binding/toolkit.hpp"
#include "python/model/specs.hpp"
#include "python/transform/transform.hpp"
#include "transform/passes/check_model_specs.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs_analysis.hpp"

namespace qvm::py {
namespace {

Ref context_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyPassContext", args);
  return PyPassContext().create_in(type, ContextPayload{});
}

// The result of a built-in analysis as a fresh Python object; nothing when
// the key is no built-in id.
std::optional<Ref> builtin_result(const PassContext& context, std::string_view key) {
  if (key == kSpecsId) return create_specs_object(*context.require<ModelSpecs>(key));
  if (key == kMaxBiasId) {
    return PyMaxBias().create(MaxBiasPayload{context.require<MaxBias>(key)->value});
  }
  if (key == kCheckSpecsId) {
    context.require<CheckSpecsPassed>(key);
    return none();
  }
  if (key == kMinValueForConstraintId) {
    return PyMinConstraintValues().create(MinValuesPayload{context.require<MinConstraintValues>(key)});
  }
  return std::nullopt;
}

Ref context_require_analysis(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyPassContext.require_analysis", {"key"}, 1);
  auto [key_object] = signature.bind(args);
  auto context = PyPassContext().borrow(self);
  const std::string_view key = argument("key", [&] { return to_str(key_object); });
  if (auto result = builtin_result(context->context, key)) return std::move(*result);
  if (auto result = python_analysis_result(context->context, key)) return std::move(*result);
  PassContext::throw_missing_analysis(key);
}

}  // namespace

Ref create_context_object(PassContext context) {
  return PyPassContext().create(ContextPayload{std::move(context)});
}

Class<ContextPayload>& PyPassContext() {
  static Class<ContextPayload> cls(ClassSpec{
      .name = "PyPassContext",
      .text_signature = "()",
      .doc = nullptr,
      .subclassable = true,
      .methods = {method<&context_require_analysis>("require_analysis",
                                                    "require_analysis($self, key)\n--\n\n")},
      .slots = {slot<&context_new>(Py_tp_new)},
  });
  return cls;
}

}  // namespace qvm::py
