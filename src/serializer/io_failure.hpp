// An input/output failure of the blob readers: a compressed payload that does
// not decompress. The text is the decompressor's ("incomplete frame", or
// zstd's error name). Object decoders in the bindings raise it as OSError; the
// artifact readers turn it into ModelError::Compression.
#pragma once

#include <stdexcept>
#include <string>

#include "error/model_error.hpp"

namespace qvm {

class IoFailure : public std::runtime_error {
 public:
  explicit IoFailure(const std::string& text) : std::runtime_error(text) {}
};

// ModelError::Compression carrying the failure's text ("compression failed: {}").
inline ModelError compression_error(const IoFailure& failure) {
  return ModelError(ErrorKind::Compression, failure.what());
}

}  // namespace qvm
