// The stored form of PyEnvironment: encode, serialize, decode, deserialize.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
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

}  // namespace qvm::py
