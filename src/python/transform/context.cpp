// PyPassContext: the analysis cache of a run, read-only from Python.
#include "python/binding/toolkit.hpp"
#include "python/transform/builtin_passes.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

Ref context_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyPassContext", args);
  return PyPassContext().create_in(type, ContextPayload{});
}

// The result of a built-in analysis as a fresh Python object; nothing when
// the key is no built-in id. A value of another type under a built-in id
// is the missing-analysis error.
std::optional<Ref> builtin_result(const PassContext& context, std::string_view key) {
#define QVM_PY_ANALYSIS(Type, Id, Result, PyClass) \
  if (key == Id) return result_object(context.require<Result>(key));
#include "python/transform/builtin_pass_classes.def"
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
