// The texts, stored form and hash of PyModel.
#include <optional>
#include <string>

#include "hashing/model_hash.hpp"
#include "io/model_text.hpp"
#include "python/binding/interpreter_lock.hpp"
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/utilities/blob.hpp"
#include "serializer/model_codec.hpp"

namespace qvm::py {
namespace {

ModelHandle self_model(PyObject* self) { return PyModel().borrow(self)->model; }

Ref encode_with(const Signature<2>& signature, PyObject* self, const Args& args) {
  ModelHandle model = self_model(self);
  auto [compress, level] = signature.bind(args);
  const CompressChoice choice = compress_arguments(compress, level);
  std::optional<SealedBlob> blob;
  {
    auto guard = model.read();
    blob.emplace(SerModel::seal_v0(*guard, choice.compress, choice.level));
  }
  return blob_object(std::move(*blob));
}

Ref decode_with(const Signature<1>& signature, const Args& args) {
  auto [data_object] = signature.bind(args);
  const std::string_view data = argument("data", [&] { return to_bytes(data_object); });
  std::optional<Model> model;
  {
    // The bytes object is immutable and held by the caller for the call.
    WithoutInterpreterLock unlocked;
    const MessageBytes message = open_blob(byte_view(data));
    model.emplace(SerModel::decode_v0(message.bytes()));
  }
  return create_model_object(payload_from_model(std::move(*model)));
}

Ref encode(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.encode", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref serialize(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.serialize", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref decode(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PyModel.decode", {"data"}, 1);
  return decode_with(signature, args);
}

Ref deserialize(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PyModel.deserialize", {"data"}, 1);
  return decode_with(signature, args);
}

std::uint64_t digest(PyObject* self) {
  ModelHandle model = self_model(self);
  auto guard = model.read();
  return model_hash_digest(*guard);
}

Ref hash_method(PyObject* self) { return unsigned_integer(digest(self)); }

}  // namespace

Ref model_str(PyObject* self) {
  ModelHandle model = self_model(self);
  std::string text;
  {
    auto guard = model.read();
    text = model_text(*guard);
  }
  return str(text);
}

Ref model_repr(PyObject* self) {
  ModelHandle model = self_model(self);
  std::string text;
  {
    auto guard = model.read();
    text = model_repr(*guard);
  }
  return str(text);
}

// The digest as the interpreter's signed hash; -1 (failure) becomes -2.
Py_ssize_t model_hash_slot(PyObject* self) {
  const auto value = static_cast<Py_ssize_t>(digest(self));
  return value == -1 ? -2 : value;
}

std::vector<PyMethodDef> model_encoding_methods() {
  return {
      method<&encode>(
          "encode",
          "encode($self, compress=True, level=3)\n--\n\n"
          "Serialize the model (name, sense, objective, constraints and environment) into a\n"
          "compact binary blob. The metadata is not stored.\n\n"
          "compress : bool or None\n    Compress with zstd (default True; None means no compression).\n"
          "level : int or None\n    The zstd level (default 3)."),
      method<&serialize>("serialize",
                         "serialize($self, compress=True, level=3)\n--\n\n"
                         "Alias for `encode()`.\n\nSee `encode()` for full usage details."),
      class_method<&decode>("decode",
                            "decode($cls, data)\n--\n\n"
                            "Rebuild a model from `encode()` bytes, over a new environment."),
      class_method<&deserialize>("deserialize",
                                 "deserialize($cls, data)\n--\n\n"
                                 "Alias for `decode()`.\n\nSee `decode()` for full usage details."),
      method<&hash_method>("hash", "hash($self)\n--\n\n"),
  };
}

}  // namespace qvm::py
