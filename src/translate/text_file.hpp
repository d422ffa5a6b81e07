// Whole-file input and output of translator texts. Failures of the operating
// system throw IoError (raised in Python as OSError or its errno subclass).
#pragma once

#include <string>
#include <string_view>

namespace qvm::translate {

// The whole content of a file in one buffer. A file that is not UTF-8 throws
// ModelError::Translation.
std::string read_text_file(const std::string& path);

// Creates or truncates the file (permission bits 0666 before the umask) and
// writes the whole text; an interrupted write is repeated.
void write_text_file(const std::string& path, std::string_view text);

// Whether a path names an existing regular file (symbolic links followed)
// and holds no NUL byte: the test by which a text argument is taken as a
// file name.
bool names_regular_file(std::string_view path);

}  // namespace qvm::translate
