// The texts, stored form and hash of PyModel.
#include <string>

#include "hashing/model_hash.hpp"
#include "io/model_text.hpp"
#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "serializer/model_codec.hpp"

namespace qvm::py {
namespace {

// Returns a copy of the handle taken from the borrowed payload, so callers lock the model through
// their own handle.
ModelHandle self_model(PyObject* self) { return PyModel().borrow(self)->model; }

// Policy for BlobMethods: kClass, handle and seal serve encode and serialize, while Value,
// decode_blob and wrap serve decode and deserialize.
struct ModelBlob {
  static constexpr const char* kClass = "PyModel";
  using Handle = ModelHandle;
  static Handle handle(PyObject* self) { return self_model(self); }
  // The dense lists of a far id take seconds to compress: Ctrl-C stops
  // the seal, its handler runs once the model's lock is released.
  static SealedBlob seal(const Handle& model, const CompressChoice& choice) {
    // compress and level come from the method's arguments; the seal works under the model's read
    // lock only.
    return with_handlers_deferred([&] {
      auto guard = model.read();
      return SerModel::seal_v0(*guard, choice.compress, choice.level);
    });
  }

  // A new model over a new environment, read as the blob decompresses.
  using Value = Model;
  // The decoded Model carries its own new environment; wrap gives it fresh, empty metadata through
  // payload_from_model, so metadata is never carried through encode and decode.
  static Value decode_blob(ByteView blob) { return SerModel::decode_blob(blob); }
  static Ref wrap(Value model) { return create_model_object(payload_from_model(std::move(model))); }
};

// The digest is computed under the read lock, with handlers deferred just as in seal.
std::uint64_t digest(PyObject* self) {
  ModelHandle model = self_model(self);
  return with_handlers_deferred([&] {
    auto guard = model.read();
    return model_hash_digest(*guard);
  });
}

// hash() returns the full 64-bit digest as an unsigned Python int, while __hash__ folds it into a
// signed Py_ssize_t.
Ref hash_method(PyObject* self) { return unsigned_integer(digest(self)); }

}  // namespace

// The text is built under the read lock; the Python str is made only after the guard's scope has
// closed.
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
  // Where Py_ssize_t is 64 bits, the cast reinterprets the unsigned digest as signed, so a digest
  // with every bit set becomes -1, the value the interpreter reserves for errors.
  const auto value = static_cast<Py_ssize_t>(digest(self));
  return value == -1 ? -2 : value;
}

// Each alias is built from the same ModelBlob policy as its original, so encode and serialize (and
// decode and deserialize) behave the same apart from their docstrings.
std::vector<PyMethodDef> model_encoding_methods() {
  return {
      BlobMethods<ModelBlob>::encode(
          "encode($self, compress=True, level=3)\n--\n\n"
          "Serialize the model (name, sense, objective, constraints and environment) into a\n"
          "compact binary blob. The metadata is not stored.\n\n"
          "compress : bool or None\n    Compress with zstd (default True; None means no compression).\n"
          "level : int or None\n    The zstd level (default 3)."),
      BlobMethods<ModelBlob>::serialize("serialize($self, compress=True, level=3)\n--\n\n"
                                        "Alias for `encode()`.\n\nSee `encode()` for full usage details."),
      BlobMethods<ModelBlob>::decode("decode($cls, data)\n--\n\n"
                                     "Rebuild a model from `encode()` bytes, over a new environment."),
      BlobMethods<ModelBlob>::deserialize("deserialize($cls, data)\n--\n\n"
                                          "Alias for `decode()`.\n\nSee `decode()` for full usage details."),
      method<&hash_method>("hash", "hash($self)\n--\n\n"),
  };
}

}  // namespace qvm::py
