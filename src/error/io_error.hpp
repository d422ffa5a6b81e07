// A failure of the operating system while reading or writing a file, or of a
// stream whose failures the caller reports like one (decompression).
//
// IoError is no ModelError: it leaves the module as the interpreter's OSError,
// or the subclass that matches the error number (FileNotFoundError,
// PermissionError, ...), with the operating system's text and the file name.
#pragma once

#include <exception>
#include <string>

namespace qvm {

class IoError : public std::exception {
 public:
  // A failure of the operating system: `error_number` is the errno value,
  // `path` the file concerned (may be empty).
  static IoError from_errno(int error_number, std::string path);
  // A failure without an error number, described by its own text.
  static IoError with_text(std::string text);

  int error_number() const noexcept { return error_number_; }
  const std::string& path() const noexcept { return path_; }
  // The operating system's description of the error number, or the text.
  const std::string& description() const noexcept { return description_; }
  // "{description} (os error {n})" for an error number, else the text.
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  IoError(int error_number, std::string path, std::string description);

  int error_number_;
  std::string path_;
  std::string description_;
  std::string message_;
};

}  // namespace qvm
