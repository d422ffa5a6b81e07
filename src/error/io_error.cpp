/*
 * Builds IoError values either from an errno, with the text from strerror_r, or from a plain text
 * with error number 0 and an empty path.
 */
#include "error/io_error.hpp"

#include <cstring>

namespace qvm {
namespace {

std::string errno_description(int error_number) {
  char buffer[256];
  // The GNU variant returns a pointer that may or may not be `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace

IoError::IoError(int error_number, std::string path, std::string description)
    : error_number_(error_number), path_(std::move(path)), description_(std::move(description)) {
  // Error number 0 marks a text-only error, so its message is the description alone, without the
  // os error suffix.
  message_ =
      error_number_ == 0 ? description_ : description_ + " (os error " + std::to_string(error_number_) + ")";
}

IoError IoError::from_errno(int error_number, std::string path) {
  return IoError(error_number, std::move(path), errno_description(error_number));
}

IoError IoError::with_text(std::string text) { return IoError(0, std::string(), std::move(text)); }

}  // namespace qvm
