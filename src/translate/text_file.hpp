// Whole-file input and output of translator texts. Failures of the operating
// system throw IoError (raised in Python as OSError or its errno subclass).
#pragma once

#include <string>
#include <string_view>

namespace qvm::translate {

// The whole content of a regular file in one buffer. Any other entry (a
// directory, a device, a FIFO) throws IoError without being read; content
// that is not UTF-8 throws ModelError::Compression "stream did not contain
// valid UTF-8". A path holding a NUL byte, which the operating system would
// cut there, throws IoError (EINVAL); the bindings refuse it before. A text
// that cannot fit in memory throws std::bad_alloc (see
// util/available_memory.hpp): a file that never ends (such as
// /proc/self/pagemap) or one larger than memory is refused before it fills
// the memory. The reading is polled (util/interrupt.hpp).
std::string read_text_file(const std::string& path);

// Creates or truncates the file (permission bits 0666 before the umask) and
// writes the whole text; an interrupted write is repeated.
void write_text_file(const std::string& path, std::string_view text);

// Whether a path names an existing regular file (symbolic links followed)
// and holds no NUL byte: the test by which a text argument is taken as a
// file name.
bool names_regular_file(std::string_view path);

// A regular file read a piece at a time, opened with the checks and errors
// of read_text_file; the content is not checked here.
class TextFilePieces {
 public:
  explicit TextFilePieces(const std::string& path);
  TextFilePieces(const TextFilePieces&) = delete;
  TextFilePieces& operator=(const TextFilePieces&) = delete;
  ~TextFilePieces();

  // Reads at most `room` bytes into `into`: their count, 0 at the end. A
  // read may stop short (at a few milliseconds' worth); it polls for an
  // interruption (throws Interrupted).
  std::size_t read(char* into, std::size_t room);
  // The file's size when it was opened: a hint only, the file may change
  // while it is read.
  std::size_t size_hint() const noexcept { return size_hint_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::size_t size_hint_ = 0;
};

}  // namespace qvm::translate
