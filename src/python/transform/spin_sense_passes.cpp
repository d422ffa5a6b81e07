// PyBinarySpinPass and PyChangeSensePass with their artifact classes.
#include "python/transform/builtin_pass_class.hpp"
#include "python/transform/builtin_passes.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// These traits are read by pass_methods, pass_str and artifact_methods. They supply the native
// pass type, the names used in argument errors, the Python classes, and the native backward step.
struct BinarySpinTraits : EncodedArtifactTraits<BinarySpinArtifact> {
  using Native = BinarySpinPass;
  // Removes variables: forward works on a private copy of the environment.
  static constexpr bool kRemovesVariables = true;
  static constexpr const char* kForward = "PyBinarySpinPass.forward";
  static constexpr const char* kBackward = "PyBinarySpinPass.backward";
  static constexpr const char* kDeserialize = "PyBinarySpinPassArtifact.deserialize";
  static auto& cls() { return PyBinarySpinPass(); }
  static auto& artifact_cls() { return PyBinarySpinPassArtifact(); }
  // Backward is the native pass's static step, applied to the decoded artifact; the solution is
  // moved through.
  static Solution backward(const BinarySpinArtifact& artifact, Solution solution) {
    return BinarySpinPass::backward(artifact, std::move(solution));
  }
};

// These are the same traits for the change-sense pass. Its artifact only records whether the sense
// changed.
struct ChangeSenseTraits : EncodedArtifactTraits<ChangeSenseArtifact> {
  using Native = ChangeSensePass;
  // Forward's copy shares the caller's environment.
  static constexpr bool kRemovesVariables = false;
  static constexpr const char* kForward = "PyChangeSensePass.forward";
  static constexpr const char* kBackward = "PyChangeSensePass.backward";
  static constexpr const char* kDeserialize = "PyChangeSensePassArtifact.deserialize";
  static auto& cls() { return PyChangeSensePass(); }
  static auto& artifact_cls() { return PyChangeSensePassArtifact(); }
  static Solution backward(const ChangeSenseArtifact& artifact, Solution solution) {
    return ChangeSensePass::backward(artifact, std::move(solution));
  }
};

// ---- binary-spin ----

Ref binary_spin_new(PyTypeObject* type, const Args& args) {
  // The signature has two parameters with one required. An omitted prefix arrives as nullptr, and
  // a passed None is treated the same; both leave prefix empty.
  static const Signature<2> signature("PyBinarySpinPass", {"vtype", "prefix"}, 1);
  auto [vtype_object, prefix_object] = signature.bind(args);
  // The enumeration's integer code is cast to Vtype. binary_spin_vtype turns it back through the
  // same uint8 code.
  const auto vtype = static_cast<Vtype>(argument("vtype", [&] { return PyVtype().extract(vtype_object); }));
  std::optional<std::string> prefix;
  if (prefix_object != nullptr && prefix_object != Py_None) {
    prefix = std::string(argument("prefix", [&] { return to_str(prefix_object); }));
  }
  // The native pass is immutable and shared by pointer. create_in uses the given type, so
  // subclasses of this subclassable class get their own type.
  return PyBinarySpinPass().create_in(type,
                                      {std::make_shared<const BinarySpinPass>(vtype, std::move(prefix))});
}

Ref binary_spin_vtype(PyObject* self) {
  return PyVtype().create(static_cast<std::uint8_t>(PyBinarySpinPass().borrow(self)->pass->vtype()));
}

Ref binary_spin_prefix(PyObject* self) {
  const auto& prefix = PyBinarySpinPass().borrow(self)->pass->prefix();
  // An empty prefix is returned as None, matching the constructor, where None means no prefix.
  return prefix ? str(*prefix) : none();
}

Ref spin_artifact_map(PyObject* self) {
  // The map is copied out of the borrowed artifact first. Each key and value then becomes a Python
  // str in a new dict.
  const auto map = PyBinarySpinPassArtifact().borrow(self)->artifact.map;
  Ref dict = Ref::check(PyDict_New());
  for (const auto& [from, to] : map) {
    // A failed insertion raises the pending Python error, and the partly filled dict is released
    // with its Ref.
    if (PyDict_SetItem(dict.get(), str(from).get(), str(to).get()) < 0) throw_python_error();
  }
  return dict;
}

Ref spin_artifact_old_vtype(PyObject* self) {
  return PyVtype().create(
      static_cast<std::uint8_t>(PyBinarySpinPassArtifact().borrow(self)->artifact.old_vtype));
}

Ref spin_artifact_new_vtype(PyObject* self) {
  return PyVtype().create(
      static_cast<std::uint8_t>(PyBinarySpinPassArtifact().borrow(self)->artifact.new_vtype));
}

// ---- change-sense ----

Ref change_sense_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyChangeSensePass", {"sense"}, 1);
  auto [sense_object] = signature.bind(args);
  // The sense is read as its enumeration code and cast. change_sense_sense converts it back with
  // sense_code.
  const auto sense = static_cast<Sense>(argument("sense", [&] { return PySense().extract(sense_object); }));
  return PyChangeSensePass().create_in(type, {std::make_shared<const ChangeSensePass>(sense)});
}

Ref change_sense_sense(PyObject* self) {
  return PySense().create(sense_code(PyChangeSensePass().borrow(self)->pass->sense()));
}

Ref sense_artifact_did_change(PyObject* self) {
  return boolean(PyChangeSensePassArtifact().borrow(self)->artifact.did_change);
}

}  // namespace

// This is a function-local static class, built once and then shared. vtype and prefix have getters
// only, so they cannot be changed after construction.
Class<NativePassPayload<BinarySpinPass>>& PyBinarySpinPass() {
  static Class<NativePassPayload<BinarySpinPass>> cls(ClassSpec{
      .name = "PyBinarySpinPass",
      .text_signature = "(vtype, prefix=None)",
      .subclassable = true,
      .methods = pass_methods<BinarySpinTraits>(),
      .getset = {getter<&binary_spin_vtype>("vtype", nullptr),
                 getter<&binary_spin_prefix>("prefix", nullptr)},
      .slots = {slot<&binary_spin_new>(Py_tp_new), slot<&pass_str<BinarySpinTraits>>(Py_tp_str)},
  });
  return cls;
}

// The artifact class comes from artifact_spec, using the traits' artifact methods plus three
// read-only getters over the decoded artifact.
Class<ArtifactPayload<BinarySpinArtifact>>& PyBinarySpinPassArtifact() {
  static Class<ArtifactPayload<BinarySpinArtifact>> cls(artifact_spec(
      "PyBinarySpinPassArtifact", artifact_methods<BinarySpinTraits>(),
      {getter<&spin_artifact_map>("map", nullptr), getter<&spin_artifact_old_vtype>("old_vtype", nullptr),
       getter<&spin_artifact_new_vtype>("new_vtype", nullptr)}));
  return cls;
}

Class<NativePassPayload<ChangeSensePass>>& PyChangeSensePass() {
  static Class<NativePassPayload<ChangeSensePass>> cls(ClassSpec{
      .name = "PyChangeSensePass",
      .text_signature = "(sense)",
      .subclassable = true,
      .methods = pass_methods<ChangeSenseTraits>(),
      .getset = {getter<&change_sense_sense>("sense", nullptr)},
      .slots = {slot<&change_sense_new>(Py_tp_new), slot<&pass_str<ChangeSenseTraits>>(Py_tp_str)},
  });
  return cls;
}

Class<ArtifactPayload<ChangeSenseArtifact>>& PyChangeSensePassArtifact() {
  static Class<ArtifactPayload<ChangeSenseArtifact>> cls(
      artifact_spec("PyChangeSensePassArtifact", artifact_methods<ChangeSenseTraits>(),
                    {getter<&sense_artifact_did_change>("did_change", nullptr)}));
  return cls;
}

}  // namespace qvm::py
