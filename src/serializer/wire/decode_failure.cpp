/*
 * Builds the failure text from a description and a stack of message and field names. The text is
 * rendered again whenever a name is added, so what() always matches the current context.
 */
#include "serializer/wire/decode_failure.hpp"

namespace qvm::wire {

DecodeFailure::DecodeFailure(std::string description) : description_(std::move(description)) { render(); }

DecodeFailure::DecodeFailure(std::string_view message, std::string_view field, std::string description)
    : description_(std::move(description)) {
  context_.emplace_back(message, field);
  render();
}

void DecodeFailure::add_context(std::string_view message, std::string_view field) {
  context_.emplace_back(message, field);
  render();
}

void DecodeFailure::render() {
  text_ = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : context_) {
    text_ += message;
    text_ += '.';
    text_ += field;
    text_ += ": ";
  }
  text_ += description_;
}

// For checks made outside decode_message, which would otherwise not convert a DecodeFailure.
ModelError decoding_error(std::string_view message, std::string_view field, std::string_view description) {
  return DecodeFailure(message, field, std::string(description)).to_model_error();
}

}  // namespace qvm::wire
