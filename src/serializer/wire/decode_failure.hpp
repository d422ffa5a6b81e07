// A failed read of message bytes and its text.
//
// The text is "failed to decode Protobuf message: ", then one "{message}.{field}: "
// entry for every field the failure passed out of (innermost first), then the
// description. Readers throw DecodeFailure while they parse; the entry points
// of the codecs turn it into ModelError::Decoding with that text.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/model_error.hpp"

namespace qvm::wire {

class DecodeFailure : public std::exception {
 public:
  explicit DecodeFailure(std::string description);
  DecodeFailure(std::string_view message, std::string_view field, std::string description);

  // Called as the failure passes out of the field `field` of `message`.
  void add_context(std::string_view message, std::string_view field);

  const std::string& description() const noexcept { return description_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  ModelError to_model_error() const { return ModelError(ErrorKind::Decoding, text_); }

 private:
  void render();

  std::string description_;
  std::vector<std::pair<std::string, std::string>> context_;
  std::string text_;
};

// ModelError::Decoding for a failure found after the bytes parsed (a missing
// required field, nesting too deep), naming the message and the field.
ModelError decoding_error(std::string_view message, std::string_view field, std::string_view description);

}  // namespace qvm::wire
