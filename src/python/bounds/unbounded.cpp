/*
 * Defines PyUnbounded, a subclassable class whose constructor always raises, so the class object
 * itself serves as the unbounded marker. Instances come only from _from_capsule, which accepts one
 * fixed token string and creates an instance through the allocator. _to_capsule hands any instance
 * back as that same token, and repr and str both answer "Unbounded".
 */
#include "python/bounds/unbounded.hpp"

#include <string>

#include "error/model_error.hpp"
#include "python/binding/args.hpp"
#include "python/binding/entries.hpp"
#include "python/binding/exceptions.hpp"

namespace qvm::py {
namespace {

constexpr const char* kToken = "builtins.capsule.unbounded";

Ref unbounded_new(PyTypeObject*, const Args& args) {
  // Arguments are checked first, so passing any raises the argument error rather than the
  // instantiation error.
  expect_no_arguments("PyUnbounded", args);
  throw_exception(Exc::QuorvelModel, "Unbounded cannot be instantiated directly. Use the `Unbounded` type.");
}

Ref unbounded_text(PyObject*) { return str("Unbounded"); }

Ref unbounded_to_capsule(PyObject* self) {
  // Called only to check the receiver; its result is discarded.
  PyUnbounded().downcast(self);
  return str(kToken);
}

Ref unbounded_from_capsule(const Args& args) {
  static const Signature<1> signature("PyUnbounded._from_capsule", {"capsule"}, 1);
  auto [capsule] = signature.bind(args);
  const std::string_view text = argument("capsule", [&] { return to_str(capsule); });
  // Any other text is an Internal ModelError that includes the rejected string.
  if (text != kToken)
    throw ModelError(ErrorKind::Internal, "unknown unbounded capsule: " + std::string(text));
  // Made by the allocator, bypassing the constructor that refuses.
  return PyUnbounded().create(UnboundedPayload{});
}

}  // namespace

Class<UnboundedPayload>& PyUnbounded() {
  static Class<UnboundedPayload> cls(ClassSpec{
      .name = "PyUnbounded",
      .text_signature = "()",
      .doc = nullptr,
      .subclassable = true,
      .methods = {method<&unbounded_to_capsule>("_to_capsule", "_to_capsule($self)\n--\n\n"),
                  static_method<&unbounded_from_capsule>("_from_capsule", "_from_capsule(capsule)\n--\n\n")},
      .getset = {},
      .slots = {slot<&unbounded_new>(Py_tp_new), slot<&unbounded_text>(Py_tp_repr),
                slot<&unbounded_text>(Py_tp_str)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

// Taken as a new reference, so each getter result owns its own reference to the class object.
Ref unbounded_marker() { return Ref::borrow(reinterpret_cast<PyObject*>(PyUnbounded().type())); }

bool is_unbounded_class(PyObject* object) {
  return object == reinterpret_cast<PyObject*>(PyUnbounded().type());
}

bool is_unbounded_instance(PyObject* object) { return PyUnbounded().is_instance(object); }

}  // namespace qvm::py
