// The stored form of PyEnvironment: encode, serialize, decode, deserialize.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "python/binding/args.hpp"
#include "python/binding/blob.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/ref.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::py {

std::vector<PyMethodDef> environment_encoding_methods();

// A new environment (new id) read from an environment blob; OSError for a
// payload that does not decompress, the decoder's ModelError otherwise.
ArcEnv decode_environment_blob(ByteView blob);

// DecodeEnvData, the environment argument of the decoders of stored forms
// that name variables: an environment (shared), or the bytes of an encoded
// one (viewed in the argument object).
struct DecodeEnvData {
  std::optional<ArcEnv> env;
  std::string_view bytes;
};

// Else TypeError naming both alternatives.
DecodeEnvData extract_decode_env(PyObject* object);

// The decode of a stored form that names variables (BlobMethods'
// decode_over): `data` read over the `env` argument, converted here. The
// environment comes first, so that its faults are reported first. The bytes
// of an environment make a new one, and the whole decode is private work; a
// given environment may be reached from Python, so then only the envelope
// of `data` is opened without the interpreter lock. `Codec` has
//   using Value = ...;
//   static Value decode(const MessageBytes& message, const ArcEnv& env);
//   static Ref wrap(Value value);
template <class Codec>
Ref decode_over_environment(std::string_view data, PyObject* env_object) {
  const DecodeEnvData source = argument("env", [&] { return extract_decode_env(env_object); });
  if (!source.env) {
    typename Codec::Value value = private_work(data.size() + source.bytes.size(), [&] {
      const ArcEnv target = decode_environment_blob(byte_view(source.bytes));
      const MessageBytes message = open_blob(byte_view(data));
      return Codec::decode(message, target);
    });
    return Codec::wrap(std::move(value));
  }
  const MessageBytes message = private_work(data.size(), [&] { return open_blob(byte_view(data)); });
  return Codec::wrap(Codec::decode(message, *source.env));
}

}  // namespace qvm::py
