// PyErasedArtifact: a record entry's artifact as Python sees it, tag and
// bytes, and restore(), which rebuilds the artifact object of the pass that
// wrote it.
#include <functional>
#include <optional>

#include "python/transform/artifact.hpp"
#include "python/transform/builtin_passes.hpp"
#include "python/transform/stored_class_lookup.hpp"
#include "python/transform/transform.hpp"

namespace qvm::py {
namespace {

template <auto Cls, typename Artifact>
Ref artifact_object(Artifact artifact) {
  return Cls().create(ArtifactPayload<Artifact>{std::move(artifact)});
}

// The artifact's value as an A (typed, or decoded from its bytes), copied
// into a new object of the artifact class.
template <auto Cls, typename A>
Ref restored_object(const ErasedArtifact& artifact) {
  return artifact_object<Cls>(*artifact_value<A>(artifact));
}

// The penalty pass leaves no bytes; the le-to-eq pass writes its slack names
// under the penalty pass's tag. An artifact under that tag that holds data
// is therefore the le-to-eq artifact; when its bytes do not decode as one,
// the empty penalty artifact stands, as for a penalty pass.
Ref restore_penalty_tag(const ErasedArtifact& artifact) {
  std::shared_ptr<const LeToEqConstraintsArtifact> le_to_eq = artifact.value<LeToEqConstraintsArtifact>();
  if (!le_to_eq) {
    artifact.with_data([&](ByteView data) {
      if (data.empty()) return;
      try {
        le_to_eq = std::make_shared<const LeToEqConstraintsArtifact>(LeToEqConstraintsArtifact::decode(data));
      } catch (const ModelError&) {
      }
    });
  }
  if (le_to_eq) return artifact_object<&PyLeToEqConstraintsArtifact>(*le_to_eq);
  return artifact_object<&PyEqualityConstraintsToQuadraticPenaltyArtifact>(EmptyArtifact{});
}

Ref restore_python_adapter(const ErasedArtifact& artifact) {
  PythonAdapterArtifact restored = PythonAdapterArtifact::restore(artifact);
  return PyTransformationPassAdapterArtifact().create(std::move(restored));
}

// The artifact object for the tag; a decoding failure (of bytes or, for
// passes written in Python, of any Python step) yields nothing.
std::optional<std::function<Ref()>> restorer(const ErasedArtifact& a) {
  const std::string_view tag = a.type_tag();
  if (tag == kBinarySpinId)
    return [&] { return restored_object<&PyBinarySpinPassArtifact, BinarySpinArtifact>(a); };
  if (tag == kChangeSenseId) {
    return [&] { return restored_object<&PyChangeSensePassArtifact, ChangeSenseArtifact>(a); };
  }
  if (tag == kQuadraticPenaltyId) return [&] { return restore_penalty_tag(a); };
  if (tag == kGeToLeId) return [] { return artifact_object<&PyGeToLeConstraintsArtifact>(EmptyArtifact{}); };
  if (tag == kIntegerToBinaryId) {
    return [&] { return restored_object<&PyIntegerToBinaryArtifact, IntegerToBinaryArtifact>(a); };
  }
  if (tag == kReduceInvertedBinaryId)
    return [] { return artifact_object<&PyReduceInvertedBinaryPassArtifact>(EmptyArtifact{}); };
  if (tag == kPythonAdapterArtifactTag) return [&] { return restore_python_adapter(a); };
  return std::nullopt;
}

[[noreturn]] void fail_restore(const std::string& tag) {
  throw ModelError(ErrorKind::Internal, "failed to restore artifact for tag: " + tag);
}

Ref erased_restore(PyObject* self) {
  const ErasedArtifact artifact = PyErasedArtifact().borrow(self)->artifact;
  auto restore = restorer(artifact);
  if (!restore) fail_restore(artifact.type_tag());
  // Decoding failures and Python failures of the envelope reader are
  // discarded: the restore error alone is reported. A module the record
  // names but the process has not loaded is reported as such, so that the
  // caller knows what to import.
  try {
    return (*restore)();
  } catch (const ModuleNotLoaded&) {
    throw;
  } catch (const ModelError&) {
  }
  fail_restore(artifact.type_tag());
}

Ref erased_type_tag(PyObject* self) { return str(PyErasedArtifact().borrow(self)->artifact.type_tag()); }

// A typed artifact is encoded here, on every read (the same bytes each time).
Ref erased_data(PyObject* self) {
  auto borrowed = PyErasedArtifact().borrow(self);
  return borrowed->artifact.with_data([](ByteView data) { return bytes_object(data); });
}

}  // namespace

Class<ErasedArtifactPayload>& PyErasedArtifact() {
  static Class<ErasedArtifactPayload> cls(ClassSpec{
      .name = "PyErasedArtifact",
      .doc = nullptr,
      .subclassable = false,
      .methods = {method<&erased_restore>(
          "restore",
          "restore($self)\n--\n\nRestore the erased artifact into the first supported concrete Python "
          "wrapper.\n\n"
          "This mirrors the currently registered built-in transformation artifacts as\n"
          "well as Python-defined transformation adapters.")},
      .getset = {getter<&erased_type_tag>(
                     "type_tag", "Artifact type identifier used for downcasting during restoration."),
                 getter<&erased_data>("data", "Serialized artifact payload.")},
  });
  return cls;
}

Ref create_erased_artifact_object(ErasedArtifact artifact) {
  return PyErasedArtifact().create(ErasedArtifactPayload{std::move(artifact)});
}

ErasedArtifact erased_artifact_argument(PyObject* object) {
  return PyErasedArtifact().borrow(object)->artifact;
}

}  // namespace qvm::py
