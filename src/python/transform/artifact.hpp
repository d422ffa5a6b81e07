// Artifacts seen from Python: PyErasedArtifact (a record entry's artifact,
// tag and bytes, with restore()), and the artifact of passes written in
// Python, PyTransformationPassAdapterArtifact, which names the pass class and
// holds the user's own artifact object.
#pragma once

#include <string>

#include "python/binding/toolkit.hpp"
#include "python/transform/python_object.hpp"
#include "transform/record.hpp"

namespace qvm::py {

// The tag of every artifact of a pass written in Python.
inline constexpr std::string_view kPythonAdapterArtifactTag =
    "quorvelmodel::PyTransformationPassAdapterArtifact";

// --- PyErasedArtifact ---

struct ErasedArtifactPayload {
  ErasedArtifact artifact;
};

Class<ErasedArtifactPayload>& PyErasedArtifact();

// A new PyErasedArtifact holding the artifact.
Ref create_erased_artifact_object(ErasedArtifact artifact);
// A copy of the artifact of a PyErasedArtifact (or subclass instance), taken
// under a shared borrow; else the downcast error naming 'PyErasedArtifact'.
ErasedArtifact erased_artifact_argument(PyObject* object);

// --- the artifact of passes written in Python ---

// The pass class (by module and qualified name) and the artifact object:
// what an adapter holds after _forward, and what reading an envelope yields.
struct PythonAdapterArtifact {
  std::string pass_module;
  std::string pass_qualname;
  PythonObject artifact;

  // The erased form: the artifact's serialize() bytes in the envelope that
  // names the artifact class and the pass class. Throws the ModelError made
  // from a Python failure.
  ErasedArtifact serialize() const;
  // Reads the envelope (all byte checks first), finds the artifact class in
  // its already loaded module and rebuilds the artifact with the class's
  // deserialize(bytes). A wrong tag throws the artifact-type-mismatch error;
  // damaged bytes a decoding error; a module that is not loaded
  // ModuleNotLoaded; a Python failure, an artifact class that is not a
  // class, or one whose deserialize is not written in Python, the ModelError
  // that carries the exception.
  static PythonAdapterArtifact restore(const ErasedArtifact& erased);
};

Class<PythonAdapterArtifact>& PyTransformationPassAdapterArtifact();

}  // namespace qvm::py
