// encode, serialize, decode and deserialize of PyConstraintCollection.
#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/environment/encoding.hpp"
#include "python/environment/environment.hpp"
#include "serializer/collection_scan.hpp"
#include "serializer/model_codec.hpp"

namespace qvm::py {
namespace {

struct CollectionBlob {
  static constexpr const char* kClass = "PyConstraintCollection";
  using Handle = CollectionContent;
  static Handle handle(PyObject* self) { return PyConstraintCollection().borrow(self)->content; }
  // As a model's: Ctrl-C stops the seal, its handler runs once the lock
  // is released.
  static SealedBlob seal(const Handle& content, const CompressChoice& choice) {
    return with_handlers_deferred([&] {
      auto guard = content.read();
      return SerConstraintCollection::seal(*guard, choice.compress, choice.level);
    });
  }

  static Ref wrap(ConstraintCollection collection) {
    return create_collection_object(CollectionContent::fresh(std::move(collection)));
  }
  // Read as the blob decompresses. The environment comes first, so that its
  // faults are reported first. The bytes of an environment make a new one,
  // and the whole decode is private work; a given environment may be reached
  // from Python, so then only the message is read without the interpreter
  // lock, and the collection is built over it with the lock.
  static Ref decode_over(std::string_view data, PyObject* env_object) {
    const DecodeEnvData source = argument("env", [&] { return extract_decode_env(env_object); });
    if (!source.env) {
      ConstraintCollection collection = private_work(data.size() + source.bytes.size(), [&] {
        const ArcEnv target = decode_environment_blob(byte_view(source.bytes));
        return read_whole_blob([&] { return SerConstraintCollection::decode_blob(byte_view(data), target); });
      });
      return wrap(std::move(collection));
    }
    const ScannedCollection scanned = private_work(
        data.size(), [&] { return read_whole_blob([&] { return ScannedCollection::of_blob(byte_view(data)); }); });
    return wrap(scanned.build(*source.env));
  }
};

}  // namespace

std::vector<PyMethodDef> collection_encoding_methods() {
  return BlobMethods<CollectionBlob>::methods({
      .encode =
          "encode($self, compress=True, level=3)\n--\n\n"
          "Serialize the constraints into a compact binary blob; the environment is not included.\n\n"
          "compress : bool or None\n    Compress with zstd (default True; None means no compression).\n"
          "level : int or None\n    The zstd level (default 3).",
      .serialize = "serialize($self, compress=True, level=3)\n--\n\n"
                   "Alias for `encode()`.\n\nSee `encode()` for full usage details.",
      .decode = "decode($cls, data, env)\n--\n\n"
                "Rebuild a collection from `encode()` bytes over an environment: a PyEnvironment, or\n"
                "the bytes of an encoded one (decoded into a new environment).",
      .deserialize = "deserialize($cls, data, env)\n--\n\n"
                     "Alias for `decode()`.\n\nSee `decode()` for full usage details.",
  });
}

}  // namespace qvm::py
