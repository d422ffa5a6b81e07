// encode, serialize, decode and deserialize of PyConstraintCollection.
#include <optional>

#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/environment/encoding.hpp"
#include "python/environment/environment.hpp"
#include "python/utilities/blob.hpp"
#include "serializer/model_codec.hpp"

namespace qvm::py {
namespace {

Ref encode_with(const Signature<2>& signature, PyObject* self, const Args& args) {
  CollectionContent content = PyConstraintCollection().borrow(self)->content;
  auto [compress, level] = signature.bind(args);
  const CompressChoice choice = compress_arguments(compress, level);
  std::optional<SealedBlob> blob;
  {
    auto guard = content.read();
    blob.emplace(SerConstraintCollection::seal(*guard, choice.compress, choice.level));
  }
  return blob_object(std::move(*blob));
}

Ref decode_with(const Signature<2>& signature, const Args& args) {
  auto [data_object, env_object] = signature.bind(args);
  const std::string_view data = argument("data", [&] { return to_bytes(data_object); });
  DecodeEnvData env_data = argument("env", [&] { return extract_decode_env(env_object); });
  // The environment first, so that its faults are reported first.
  ArcEnv env = env_data.env ? *env_data.env : decode_environment_blob(byte_view(env_data.bytes));
  const MessageBytes message = open_blob(byte_view(data));
  ConstraintCollection collection = SerConstraintCollection::decode_v0(message.bytes(), env);
  return create_collection_object(CollectionContent::fresh(std::move(collection)));
}

Ref encode(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyConstraintCollection.encode", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref serialize(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyConstraintCollection.serialize", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref decode(PyTypeObject*, const Args& args) {
  static const Signature<2> signature("PyConstraintCollection.decode", {"data", "env"}, 2);
  return decode_with(signature, args);
}

Ref deserialize(PyTypeObject*, const Args& args) {
  static const Signature<2> signature("PyConstraintCollection.deserialize", {"data", "env"}, 2);
  return decode_with(signature, args);
}

}  // namespace

std::vector<PyMethodDef> collection_encoding_methods() {
  return {
      method<&encode>(
          "encode",
          "encode($self, compress=True, level=3)\n--\n\n"
          "Serialize the constraints into a compact binary blob; the environment is not included.\n\n"
          "compress : bool or None\n    Compress with zstd (default True; None means no compression).\n"
          "level : int or None\n    The zstd level (default 3)."),
      method<&serialize>("serialize",
                         "serialize($self, compress=True, level=3)\n--\n\n"
                         "Alias for `encode()`.\n\nSee `encode()` for full usage details."),
      class_method<&decode>(
          "decode",
          "decode($cls, data, env)\n--\n\n"
          "Rebuild a collection from `encode()` bytes over an environment: a PyEnvironment, or\n"
          "the bytes of an encoded one (decoded into a new environment)."),
      class_method<&deserialize>("deserialize",
                                 "deserialize($cls, data, env)\n--\n\n"
                                 "Alias for `decode()`.\n\nSee `decode()` for full usage details."),
  };
}

}  // namespace qvm::py
