// encode, serialize, decode and deserialize of PyEnvironment.
#include "python/environment/encoding.hpp"

#include "python/binding/gil.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/utilities/blob.hpp"
#include "serializer/environment_codec.hpp"

namespace qvm::py {
namespace {

Ref encode_with(const Signature<2>& signature, PyObject* self, const Args& args) {
  ArcEnv env = PyEnvironment().borrow(self)->env;
  auto [compress, level] = signature.bind(args);
  const CompressChoice choice = compress_arguments(compress, level);
  const Bytes message = SerEnvironment::encode(env);  // under the reader side
  return seal_blob(message, choice);
}

Ref decode_with(const Signature<1>& signature, const Args& args) {
  auto [data] = signature.bind(args);
  const std::string_view bytes = argument("data", [&] { return to_bytes(data); });
  // A new environment from immutable bytes: private work.
  ArcEnv env = private_work(bytes.size(), [&] { return decode_environment_blob(byte_view(bytes)); });
  return create_environment_object(std::move(env));
}

Ref encode(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyEnvironment.encode", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref serialize(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyEnvironment.serialize", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref decode(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PyEnvironment.decode", {"data"}, 1);
  return decode_with(signature, args);
}

Ref deserialize(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PyEnvironment.deserialize", {"data"}, 1);
  return decode_with(signature, args);
}

}  // namespace

DecodeEnvData extract_decode_env(PyObject* object) {
  UnionFailures failures("DecodeEnvData", {"Env", "Bytes"});
  try {
    return DecodeEnvData{extract_environment(object), {}};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return DecodeEnvData{std::nullopt, to_bytes(object)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

ArcEnv decode_environment_blob(ByteView blob) {
  const MessageBytes message = open_blob(blob);
  return ArcEnv(SerEnvironment::decode_versioned(message.bytes(), message.version()));
}

std::vector<PyMethodDef> environment_encoding_methods() {
  return {
      method<&encode>("encode",
                      "encode($self, compress=True, level=3)\n--\n\n"
                      "Serialize the environment into a compact binary format.\n\n"
                      "Parameters\n----------\n"
                      "compress : bool, optional\n    Whether to compress the data. Default is True.\n"
                      "level : int, optional\n    Compression level (e.g., from 0 to 9). Default is 3.\n\n"
                      "Returns\n-------\nbytes\n    Encoded representation of the environment.\n\n"
                      "Raises\n------\nIOError\n    If serialization fails."),
      method<&serialize>("serialize",
                         "serialize($self, compress=True, level=3)\n--\n\n"
                         "Alias for `encode()`.\n\nSee `encode()` for full usage details."),
      class_method<&decode>(
          "decode",
          "decode($cls, data)\n--\n\n"
          "Reconstruct an environment from encoded bytes.\n\n"
          "Parameters\n----------\n"
          "data : bytes\n    Binary blob returned by `encode()`.\n\n"
          "Returns\n-------\nEnvironment\n    Deserialized environment object.\n\n"
          "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility."),
      class_method<&deserialize>("deserialize",
                                 "deserialize($cls, data)\n--\n\n"
                                 "Alias for `decode()`.\n\nSee `decode()` for full usage details."),
  };
}

}  // namespace qvm::py
