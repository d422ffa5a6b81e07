// The artifact of passes written in Python: writing it into its envelope
// after _forward, and rebuilding it from the envelope through the artifact
// class's deserialize.
#include <string>

#include "python/binding/as_model_error.hpp"
#include "python/binding/gil.hpp"
#include "python/transform/artifact.hpp"
#include "python/transform/python_object.hpp"
#include "python/transform/stored_class_lookup.hpp"
#include "python/transform/transform.hpp"
#include "transform/adapter_envelope.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm::py {
namespace {

// Reads one attribute and converts it to text; used for a class's __module__ and __qualname__.
std::string text_attribute(PyObject* object, const char* name) {
  Ref value = Ref::check(PyObject_GetAttrString(object, name));
  return std::string(to_str(value.get()));
}

}  // namespace

ErasedArtifact PythonAdapterArtifact::serialize() const {
  // The GIL is held for the whole body because every step below calls into Python.
  WithGil lock;
  // as_model_error turns any Python failure inside the lambda into the ModelError that serialize()
  // is documented to throw.
  Bytes envelope = as_model_error([&] {
    // The envelope names the artifact object's own class, which restore later looks up to call its
    // deserialize, next to the pass class the adapter already holds.
    Ref cls = Ref::check(PyObject_GetAttrString(artifact.get(), "__class__"));
    const std::string module = text_attribute(cls.get(), "__module__");
    const std::string qualname = text_attribute(cls.get(), "__qualname__");
    // The user's serialize() result must be bytes for to_bytes; the view points into payload,
    // which stays alive until the envelope is written.
    Ref payload = call_python_method0(artifact.get(), "serialize");
    const std::string_view bytes = to_bytes(payload.get());
    return write_adapter_envelope(module, qualname,
                                  ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                  pass_module, pass_qualname);
  });
  // Every adapter artifact carries this one tag; the artifact and pass class names live only
  // inside the envelope.
  return ErasedArtifact{std::string(kPythonAdapterArtifactTag), std::move(envelope)};
}

PythonAdapterArtifact PythonAdapterArtifact::restore(const ErasedArtifact& erased) {
  // The tag check and the envelope decoding run before the GIL is taken, so mismatched or damaged
  // bytes fail without touching Python.
  expect_artifact_tag(erased, kPythonAdapterArtifactTag);
  EnvelopeContent content = erased.with_data([](ByteView data) { return read_adapter_envelope(data); });
  WithGil lock;
  // The record is outside input: it imports nothing and calls only a
  // deserialize written in Python (see class_in_loaded_module).
  Ref artifact = as_model_error([&] {
    Ref cls = class_in_loaded_module(content.artifact_module, content.artifact_qualname, "artifact class");
    Ref deserialize = python_deserialize_of(cls.get(), content.artifact_module, content.artifact_qualname);
    // deserialize receives the stored payload as a fresh bytes object, the same bytes serialize()
    // produced.
    Ref payload = bytes_object(content.payload);
    return Ref::check(PyObject_CallOneArg(deserialize.get(), payload.get()));
  });
  // The pass names come straight from the envelope; the rebuilt Python object is held in a
  // PythonObject.
  return PythonAdapterArtifact{std::move(content.pass_module), std::move(content.pass_qualname),
                               PythonObject(std::move(artifact))};
}

Class<PythonAdapterArtifact>& PyTransformationPassAdapterArtifact() {
  // Not subclassable and given no methods here; its objects are made with create(), as in
  // restore_python_adapter.
  static Class<PythonAdapterArtifact> cls(ClassSpec{
      .name = "PyTransformationPassAdapterArtifact",
      .doc = nullptr,
      .subclassable = false,
  });
  return cls;
}

}  // namespace qvm::py
