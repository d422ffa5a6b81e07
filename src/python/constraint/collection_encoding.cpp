// encode, serialize, decode and deserialize of PyConstraintCollection.
#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/environment/encoding.hpp"
#include "python/environment/environment.hpp"
#include "serializer/model_codec.hpp"

namespace qvm::py {
namespace {

struct CollectionBlob {
  static constexpr const char* kClass = "PyConstraintCollection";
  using Handle = CollectionContent;
  static Handle handle(PyObject* self) { return PyConstraintCollection().borrow(self)->content; }
  static SealedBlob seal(const Handle& content, const CompressChoice& choice) {
    auto guard = content.read();
    return SerConstraintCollection::seal(*guard, choice.compress, choice.level);
  }

  using Value = ConstraintCollection;
  static Value decode(const MessageBytes& message, const ArcEnv& env) {
    return SerConstraintCollection::decode_v0(message.bytes(), env);
  }
  static Ref wrap(Value collection) {
    return create_collection_object(CollectionContent::fresh(std::move(collection)));
  }
  static Ref decode_over(std::string_view data, PyObject* env) {
    return decode_over_environment<CollectionBlob>(data, env);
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
