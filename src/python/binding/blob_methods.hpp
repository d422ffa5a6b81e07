// The stored form of a binding class: encode, serialize, decode and
// deserialize, one path for every class, from the class's blob codec.
//
//   struct CellBlob {
//     static constexpr const char* kClass = "PyCell";  // names the methods in argument errors
//     using Handle = CellHandle;
//     // What encoding reads, taken from the receiver before the arguments
//     // are converted.
//     static Handle handle(PyObject* self);
//
//     // The blob, one of:
//     static constexpr std::uint32_t kLayout = 0;       // a finished message,
//     static Bytes message(const Handle& handle);       //   compressed by the toolkit
//     static SealedBlob seal(const Handle& handle, const CompressChoice& choice);
//                                                       // streamed under the object's lock
//
//     // Reading it back, one of:
//     using Value = Cell;                               // from the message alone:
//     static Value decode(const MessageBytes& message); //   private work
//       or static Value decode_blob(ByteView blob);     //   (or the whole blob, read as it decompresses)
//     static Ref wrap(Value value);                     //   the new object, with the lock
//     static Ref decode_over(std::string_view data, PyObject* env);
//                                                       // over an environment ("data", "env")
//   };
//   .methods = BlobMethods<CellBlob>::methods({.encode = "encode($self, compress=True, level=3)\n--\n\n",
//                                               ...})
//
// The interpreter lock is released (binding/gil.hpp) while a finished
// message is compressed and while private bytes are decoded, above the one
// size threshold; a blob streamed under its object's lock keeps it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/args.hpp"
#include "python/binding/blob.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/entries.hpp"
#include "python/binding/gil.hpp"

namespace qvm::py {

// The docstrings of the four methods (nullptr: none).
struct BlobDocs {
  const char* encode = nullptr;
  const char* serialize = nullptr;
  const char* decode = nullptr;
  const char* deserialize = nullptr;
};

template <class Codec>
class BlobMethods {
  static constexpr bool kOverEnvironment = requires(std::string_view data, PyObject* env) {
    Codec::decode_over(data, env);
  };
  using DecodeSignature = Signature<kOverEnvironment ? 2 : 1>;

 public:
  // encode, serialize, decode and deserialize, in that order.
  static std::vector<PyMethodDef> methods(const BlobDocs& docs) {
    return {encode(docs.encode), serialize(docs.serialize), decode(docs.decode),
            deserialize(docs.deserialize)};
  }

  // One method each, for classes that have only some of them.
  static PyMethodDef encode(const char* doc) { return method<&encode_body>("encode", doc); }
  static PyMethodDef serialize(const char* doc) { return method<&serialize_body>("serialize", doc); }
  static PyMethodDef decode(const char* doc) { return class_method<&decode_body>("decode", doc); }
  static PyMethodDef deserialize(const char* doc) {
    return class_method<&deserialize_body>("deserialize", doc);
  }

 private:
  static std::string function(const char* method) { return std::string(Codec::kClass) + "." + method; }

  static Ref encode_body(PyObject* self, const Args& args) {
    static const Signature<2> signature(function("encode"), {"compress", "level"}, 0);
    return encode_with(signature, self, args);
  }

  static Ref serialize_body(PyObject* self, const Args& args) {
    static const Signature<2> signature(function("serialize"), {"compress", "level"}, 0);
    return encode_with(signature, self, args);
  }

  static Ref decode_body(PyTypeObject*, const Args& args) {
    static const DecodeSignature signature = decode_signature("decode");
    return decode_with(signature, args);
  }

  static Ref deserialize_body(PyTypeObject*, const Args& args) {
    static const DecodeSignature signature = decode_signature("deserialize");
    return decode_with(signature, args);
  }

  static Ref encode_with(const Signature<2>& signature, PyObject* self, const Args& args) {
    const typename Codec::Handle handle = Codec::handle(self);
    auto [compress, level] = signature.bind(args);
    const CompressChoice choice = compress_arguments(compress, level);
    if constexpr (requires { Codec::message(handle); }) {
      const Bytes message = Codec::message(handle);
      return seal_blob(message, choice, Codec::kLayout);
    } else {
      return blob_object(Codec::seal(handle, choice));
    }
  }

  static DecodeSignature decode_signature(const char* method) {
    if constexpr (kOverEnvironment) {
      return DecodeSignature(function(method), {"data", "env"}, 2);
    } else {
      return DecodeSignature(function(method), {"data"}, 1);
    }
  }

  static Ref decode_with(const DecodeSignature& signature, const Args& args) {
    const auto bound = signature.bind(args);
    const std::string_view data = argument("data", [&] { return to_bytes(bound[0]); });
    if constexpr (kOverEnvironment) {
      return Codec::decode_over(data, bound[1]);
    } else {
      // The bytes object is immutable and held by the caller for the call.
      typename Codec::Value value = private_work(data.size(), [&] {
        if constexpr (requires(ByteView blob) { Codec::decode_blob(blob); }) {
          return read_whole_blob([&] { return Codec::decode_blob(byte_view(data)); });
        } else {
          const MessageBytes message = open_blob(byte_view(data));
          return Codec::decode(message);
        }
      });
      return Codec::wrap(std::move(value));
    }
  }
};

}  // namespace qvm::py
