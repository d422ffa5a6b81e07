// The stored form of PyEnvironment: encode, serialize, decode, deserialize.
#pragma once

#include <vector>

#include "core/environment.hpp"
#include "python/binding/ref.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::py {

std::vector<PyMethodDef> environment_encoding_methods();

// A new environment (new id) read from an environment blob; OSError for a
// payload that does not decompress, the decoder's ModelError otherwise.
ArcEnv decode_environment_blob(ByteView blob);

}  // namespace qvm::py
