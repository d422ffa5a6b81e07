// PyReduceInvertedBinaryPass and PyIntegerToBinaryPass with their artifact
// classes (the integer-to-binary one is named PyArtifact in Python).
#include "python/transform/builtin_passes.hpp"

namespace qvm::py {
namespace {

// The artifact is empty, so from_erased, encode, decode and the backward that returns the solution
// unchanged all come from EmptyArtifactTraits.
struct ReduceInvertedTraits : EmptyArtifactTraits {
  using Native = ReduceInvertedBinaryPass;
  // Removes variables: forward works on a private copy of the environment.
  static constexpr bool kRemovesVariables = true;
  // These three names appear in the argument-binding errors of forward, backward and deserialize.
  static constexpr const char* kForward = "PyReduceInvertedBinaryPass.forward";
  static constexpr const char* kBackward = "PyReduceInvertedBinaryPass.backward";
  static constexpr const char* kDeserialize = "PyReduceInvertedBinaryPassArtifact.deserialize";
  static auto& cls() { return PyReduceInvertedBinaryPass(); }
  static auto& artifact_cls() { return PyReduceInvertedBinaryPassArtifact(); }
};

// The artifact carries data: forward copies the typed value out of the step's erased artifact, and
// serialize/deserialize use the artifact's own encode and decode.
struct IntegerToBinaryTraits : EncodedArtifactTraits<IntegerToBinaryArtifact> {
  using Native = IntegerToBinaryPass;
  // Removes variables: forward works on a private copy of the environment.
  static constexpr bool kRemovesVariables = true;
  static constexpr const char* kForward = "PyIntegerToBinaryPass.forward";
  static constexpr const char* kBackward = "PyIntegerToBinaryPass.backward";
  // The artifact class is named PyArtifact in Python, so the deserialize error uses that name.
  static constexpr const char* kDeserialize = "PyArtifact.deserialize";
  static auto& cls() { return PyIntegerToBinaryPass(); }
  static auto& artifact_cls() { return PyIntegerToBinaryArtifact(); }
  // EncodedArtifactTraits supplies no backward, so this traits type forwards to the native pass's
  // static backward.
  static Solution backward(const IntegerToBinaryArtifact& artifact, Solution solution) {
    return IntegerToBinaryPass::backward(artifact, std::move(solution));
  }
};

// Rejects every argument, then builds the instance in the requested type, which may be a Python
// subclass, holding a new immutable native pass behind a shared pointer.
Ref reduce_inverted_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyReduceInvertedBinaryPass", args);
  return PyReduceInvertedBinaryPass().create_in(type, {std::make_shared<const ReduceInvertedBinaryPass>()});
}

Ref integer_to_binary_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyIntegerToBinaryPass", args);
  return PyIntegerToBinaryPass().create_in(type, {std::make_shared<const IntegerToBinaryPass>()});
}

// PyDict_SetItem does not steal references, so value stays owned by its Ref; a negative return
// raises the pending Python error through throw_python_error.
void set_item(PyObject* dict, std::string_view key, const Ref& value) {
  if (PyDict_SetItem(dict, str(key).get(), value.get()) < 0) throw_python_error();
}

// The varmap is copied out of the borrowed payload, then rebuilt as a new dict on every read: each
// integer variable name maps to a dict from its binary variable names to their integer weights.
Ref integer_artifact_varmap(PyObject* self) {
  const auto varmap = PyIntegerToBinaryArtifact().borrow(self)->artifact.varmap;
  Ref result = Ref::check(PyDict_New());
  for (const auto& [name, binaries] : varmap) {
    Ref weights = Ref::check(PyDict_New());
    for (const auto& [binary, weight] : binaries) set_item(weights.get(), binary, integer(weight));
    set_item(result.get(), name, weights);
  }
  return result;
}

// A new flat dict on every read, from each variable name to its integer offset.
Ref integer_artifact_offsetmap(PyObject* self) {
  const auto offsets = PyIntegerToBinaryArtifact().borrow(self)->artifact.offsetmap;
  Ref result = Ref::check(PyDict_New());
  for (const auto& [name, offset] : offsets) set_item(result.get(), name, integer(offset));
  return result;
}

}  // namespace

// Subclassable so Python code may derive from the pass; name, requires, invalidates, forward and
// backward come from the traits, __str__ from the native pass's display().
Class<NativePassPayload<ReduceInvertedBinaryPass>>& PyReduceInvertedBinaryPass() {
  static Class<NativePassPayload<ReduceInvertedBinaryPass>> cls(ClassSpec{
      .name = "PyReduceInvertedBinaryPass",
      .text_signature = "()",
      .subclassable = true,
      .methods = pass_methods<ReduceInvertedTraits>(),
      .slots = {slot<&reduce_inverted_new>(Py_tp_new), slot<&pass_str<ReduceInvertedTraits>>(Py_tp_str)},
  });
  return cls;
}

// No getters, since the artifact carries nothing.
Class<ArtifactPayload<EmptyArtifact>>& PyReduceInvertedBinaryPassArtifact() {
  static Class<ArtifactPayload<EmptyArtifact>> cls(
      artifact_spec("PyReduceInvertedBinaryPassArtifact", artifact_methods<ReduceInvertedTraits>(), {}));
  return cls;
}

Class<NativePassPayload<IntegerToBinaryPass>>& PyIntegerToBinaryPass() {
  static Class<NativePassPayload<IntegerToBinaryPass>> cls(ClassSpec{
      .name = "PyIntegerToBinaryPass",
      .text_signature = "()",
      .subclassable = true,
      .methods = pass_methods<IntegerToBinaryTraits>(),
      .slots = {slot<&integer_to_binary_new>(Py_tp_new), slot<&pass_str<IntegerToBinaryTraits>>(Py_tp_str)},
  });
  return cls;
}

Class<ArtifactPayload<IntegerToBinaryArtifact>>& PyIntegerToBinaryArtifact() {
  // Named PyArtifact in Python; varmap and offsetmap are the only getters.
  static Class<ArtifactPayload<IntegerToBinaryArtifact>> cls(
      artifact_spec("PyArtifact", artifact_methods<IntegerToBinaryTraits>(),
                    {getter<&integer_artifact_varmap>("varmap", nullptr),
                     getter<&integer_artifact_offsetmap>("offsetmap", nullptr)}));
  return cls;
}

}  // namespace qvm::py
