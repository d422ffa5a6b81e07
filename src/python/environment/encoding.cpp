// encode, serialize, decode and deserialize of PyEnvironment.
#include "python/environment/encoding.hpp"

#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "serializer/environment_codec.hpp"

namespace qvm::py {
namespace {

// Traits for BlobMethods: handle() and message() produce the encoded form of an existing
// environment, and decode() and wrap() turn an opened message back into a new Python environment
// object.
struct EnvironmentBlob {
  static constexpr const char* kClass = "PyEnvironment";
  using Handle = ArcEnv;
  // Returns a copy of the ArcEnv held in the borrowed payload, so encoding reads the shared handle
  // rather than the Python object.
  static Handle handle(PyObject* self) { return PyEnvironment().borrow(self)->env; }
  static constexpr std::uint32_t kLayout = 0;
  static Bytes message(const Handle& env) { return SerEnvironment::encode(env); }  // under the reader side

  // A new environment from immutable bytes.
  using Value = ArcEnv;
  // The message carries its own version, which decode_versioned uses to read the bytes; the result
  // is a new environment with its own id, not the one that was encoded.
  static Value decode(const MessageBytes& message) {
    return ArcEnv(SerEnvironment::decode_versioned(message.bytes(), message.version()));
  }
  // Each decode yields a fresh PyEnvironment around the decoded handle.
  static Ref wrap(Value env) { return create_environment_object(env); }
};

}  // namespace

// Tries an environment first and bytes second, so an object that converts as an environment
// (directly or through `_env`) is never read as bytes. Each failed attempt's Python error is
// caught and recorded in `failures`, and only when both fail is the combined TypeError raised.
DecodeEnvData extract_decode_env(PyObject* object) {
  UnionFailures failures("DecodeEnvData", {"Env", "Bytes"});
  try {
    // Given an environment, `bytes` stays empty and the decoder uses `env`.
    return DecodeEnvData{extract_environment(object), {}};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    // The string_view points into the argument object's buffer, so that object must stay alive for
    // as long as the result is used.
    return DecodeEnvData{std::nullopt, to_bytes(object)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  // Reached only after both conversions have failed.
  failures.raise();
}

// open_blob unwraps the envelope, and a payload that will not decompress fails there, before the
// codec's decode runs.
ArcEnv decode_environment_blob(ByteView blob) { return EnvironmentBlob::decode(open_blob(blob)); }

// Docstrings follow CPython's "name($self, ...)\n--\n\n" form, from which __text_signature__ is
// taken; serialize and deserialize document themselves as aliases of encode and decode.
std::vector<PyMethodDef> environment_encoding_methods() {
  return BlobMethods<EnvironmentBlob>::methods({
      .encode = "encode($self, compress=True, level=3)\n--\n\n"
                "Serialize the environment into a compact binary format.\n\n"
                "Parameters\n----------\n"
                "compress : bool, optional\n    Whether to compress the data. Default is True.\n"
                "level : int, optional\n    Compression level (e.g., from 0 to 9). Default is 3.\n\n"
                "Returns\n-------\nbytes\n    Encoded representation of the environment.\n\n"
                "Raises\n------\nIOError\n    If serialization fails.",
      .serialize = "serialize($self, compress=True, level=3)\n--\n\n"
                   "Alias for `encode()`.\n\nSee `encode()` for full usage details.",
      .decode = "decode($cls, data)\n--\n\n"
                "Reconstruct an environment from encoded bytes.\n\n"
                "Parameters\n----------\n"
                "data : bytes\n    Binary blob returned by `encode()`.\n\n"
                "Returns\n-------\nEnvironment\n    Deserialized environment object.\n\n"
                "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility.",
      .deserialize = "deserialize($cls, data)\n--\n\n"
                     "Alias for `decode()`.\n\nSee `decode()` for full usage details.",
  });
}

}  // namespace qvm::py
