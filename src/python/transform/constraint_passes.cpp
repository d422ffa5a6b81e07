// PyGeToLeConstraintsPass, PyLeToEqConstraintsPass and
// PyEqualityConstraintsToQuadraticPenaltyPass with their artifact classes
// (the first two named PyArtifact in Python).
#include "python/transform/builtin_passes.hpp"

namespace qvm::py {
namespace {

// Empty artifact, so decode yields nothing and backward returns the solution unchanged;
// kRemovesVariables false makes forward use a shallow clone.
struct GeToLeTraits : EmptyArtifactTraits {
  using Native = GeToLeConstraintsPass;
  // Forward's copy shares the caller's environment.
  static constexpr bool kRemovesVariables = false;
  static constexpr const char* kForward = "PyGeToLeConstraintsPass.forward";
  static constexpr const char* kBackward = "PyGeToLeConstraintsPass.backward";
  // The ge-to-le and le-to-eq artifact classes are both named PyArtifact in Python, so their
  // deserialize errors read alike.
  static constexpr const char* kDeserialize = "PyArtifact.deserialize";
  static auto& cls() { return PyGeToLeConstraintsPass(); }
  static auto& artifact_cls() { return PyGeToLeConstraintsArtifact(); }
};

// The artifact holds the slack variable names; forward adds those slacks to the caller's shared
// environment, which is why a shallow copy of the model is enough here.
struct LeToEqTraits : EncodedArtifactTraits<LeToEqConstraintsArtifact> {
  using Native = LeToEqConstraintsPass;
  // Forward's copy shares the caller's environment.
  static constexpr bool kRemovesVariables = false;
  static constexpr const char* kForward = "PyLeToEqConstraintsPass.forward";
  static constexpr const char* kBackward = "PyLeToEqConstraintsPass.backward";
  static constexpr const char* kDeserialize = "PyArtifact.deserialize";
  static auto& cls() { return PyLeToEqConstraintsPass(); }
  static auto& artifact_cls() { return PyLeToEqConstraintsArtifact(); }
  // EncodedArtifactTraits has no backward, so this forwards to the native pass's static backward
  // with the copied solution.
  static Solution backward(const LeToEqConstraintsArtifact& artifact, Solution solution) {
    return LeToEqConstraintsPass::backward(artifact, std::move(solution));
  }
};

// The penalty step leaves an empty artifact, so backward is the identity from EmptyArtifactTraits
// and serialize yields empty bytes.
struct PenaltyTraits : EmptyArtifactTraits {
  using Native = EqualityConstraintsToQuadraticPenaltyPass;
  // Forward's copy shares the caller's environment.
  static constexpr bool kRemovesVariables = false;
  static constexpr const char* kForward = "PyEqualityConstraintsToQuadraticPenaltyPass.forward";
  static constexpr const char* kBackward = "PyEqualityConstraintsToQuadraticPenaltyPass.backward";
  // The artifact class keeps its full name in Python, so this error names it in full.
  static constexpr const char* kDeserialize = "PyEqualityConstraintsToQuadraticPenaltyArtifact.deserialize";
  static auto& cls() { return PyEqualityConstraintsToQuadraticPenaltyPass(); }
  static auto& artifact_cls() { return PyEqualityConstraintsToQuadraticPenaltyArtifact(); }
};

// Rejects every argument; the new instance holds a fresh shared native pass in the requested type.
Ref ge_to_le_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyGeToLeConstraintsPass", args);
  return PyGeToLeConstraintsPass().create_in(type, {std::make_shared<const GeToLeConstraintsPass>()});
}

Ref le_to_eq_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyLeToEqConstraintsPass", args);
  return PyLeToEqConstraintsPass().create_in(type, {std::make_shared<const LeToEqConstraintsPass>()});
}

// The only constructor here that takes an argument: exactly one, penalty_scaling.
Ref penalty_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyEqualityConstraintsToQuadraticPenaltyPass", {"penalty_scaling"}, 1);
  auto [scaling_object] = signature.bind(args);
  // to_f64 runs inside argument(), so a value that is not a number is reported against
  // penalty_scaling.
  const double scaling = argument("penalty_scaling", [&] { return to_f64(scaling_object); });
  // The scaling is fixed when the native pass is made; the pass is immutable, so it never changes
  // afterwards.
  return PyEqualityConstraintsToQuadraticPenaltyPass().create_in(
      type, {std::make_shared<const EqualityConstraintsToQuadraticPenaltyPass>(scaling)});
}

// Reads the scaling back from the native pass as a Python float.
Ref penalty_scaling(PyObject* self) {
  return float_value(PyEqualityConstraintsToQuadraticPenaltyPass().borrow(self)->pass->penalty_scaling());
}

// Builds a new Python list of the slack names on every read.
Ref le_to_eq_slackvars(PyObject* self) {
  return str_list(PyLeToEqConstraintsArtifact().borrow(self)->artifact.slackvars);
}

}  // namespace

// Subclassable, with the pass methods from GeToLeTraits and __str__ from the native display().
Class<NativePassPayload<GeToLeConstraintsPass>>& PyGeToLeConstraintsPass() {
  static Class<NativePassPayload<GeToLeConstraintsPass>> cls(ClassSpec{
      .name = "PyGeToLeConstraintsPass",
      .text_signature = "()",
      .subclassable = true,
      .methods = pass_methods<GeToLeTraits>(),
      .slots = {slot<&ge_to_le_new>(Py_tp_new), slot<&pass_str<GeToLeTraits>>(Py_tp_str)},
  });
  return cls;
}

// No getters, since the artifact carries nothing.
Class<ArtifactPayload<EmptyArtifact>>& PyGeToLeConstraintsArtifact() {
  static Class<ArtifactPayload<EmptyArtifact>> cls(
      artifact_spec("PyArtifact", artifact_methods<GeToLeTraits>(), {}));
  return cls;
}

Class<NativePassPayload<LeToEqConstraintsPass>>& PyLeToEqConstraintsPass() {
  static Class<NativePassPayload<LeToEqConstraintsPass>> cls(ClassSpec{
      .name = "PyLeToEqConstraintsPass",
      .text_signature = "()",
      .subclassable = true,
      .methods = pass_methods<LeToEqTraits>(),
      .slots = {slot<&le_to_eq_new>(Py_tp_new), slot<&pass_str<LeToEqTraits>>(Py_tp_str)},
  });
  return cls;
}

Class<ArtifactPayload<LeToEqConstraintsArtifact>>& PyLeToEqConstraintsArtifact() {
  // slackvars is the only getter, exposing the names the le-to-eq step added.
  static Class<ArtifactPayload<LeToEqConstraintsArtifact>> cls(artifact_spec(
      "PyArtifact", artifact_methods<LeToEqTraits>(), {getter<&le_to_eq_slackvars>("slackvars", nullptr)}));
  return cls;
}

// Unlike the other pass classes, it has a penalty_scaling getter, and its text signature shows the
// constructor's one argument.
Class<NativePassPayload<EqualityConstraintsToQuadraticPenaltyPass>>&
PyEqualityConstraintsToQuadraticPenaltyPass() {
  static Class<NativePassPayload<EqualityConstraintsToQuadraticPenaltyPass>> cls(ClassSpec{
      .name = "PyEqualityConstraintsToQuadraticPenaltyPass",
      .text_signature = "(penalty_scaling)",
      .subclassable = true,
      .methods = pass_methods<PenaltyTraits>(),
      .getset = {getter<&penalty_scaling>("penalty_scaling", nullptr)},
      .slots = {slot<&penalty_new>(Py_tp_new), slot<&pass_str<PenaltyTraits>>(Py_tp_str)},
  });
  return cls;
}

Class<ArtifactPayload<EmptyArtifact>>& PyEqualityConstraintsToQuadraticPenaltyArtifact() {
  // Empty artifact: serialize() gives empty bytes and deserialize accepts any bytes, since decode
  // ignores them.
  static Class<ArtifactPayload<EmptyArtifact>> cls(artifact_spec(
      "PyEqualityConstraintsToQuadraticPenaltyArtifact", artifact_methods<PenaltyTraits>(), {}));
  return cls;
}

}  // namespace qvm::py
