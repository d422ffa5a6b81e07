#include "translate/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "error/io_error.hpp"
#include "error/model_error.hpp"
#include "translate/text_scan.hpp"
#include "util/available_memory.hpp"
#include "util/interrupt.hpp"

namespace qvm::translate {
namespace {

// Closes the descriptor when the scope ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the failure of close itself.
  int close_now() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  // Hands the descriptor over without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A directory is IsADirectoryError; any other entry that is no regular file
// (a device, a FIFO, a socket) is refused as an invalid argument.
void refuse_other_than_regular(const struct stat& info, const std::string& path) {
  if (S_ISREG(info.st_mode)) return;
  throw IoError::from_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
}

}  // namespace

std::string read_text_file(const std::string& path) {
  TextFilePieces file(path);
  std::string text;
  // The room for the last read (the one that meets the end) is reserved
  // too, or making room for it would copy the whole text into twice the
  // memory.
  constexpr std::size_t kRead = 65536;
  if (file.size_hint() > 0) {
    refuse_beyond_memory(file.size_hint() + kRead);
    text.reserve(file.size_hint() + kRead);
  }
  std::size_t filled = 0;
  for (;;) {
    if (text.size() - filled < kRead) {
      const std::size_t size = std::max<std::size_t>(filled + kRead, text.capacity());
      // Growing past the capacity takes a new buffer of about twice it.
      if (size > text.capacity()) refuse_beyond_memory(2 * text.capacity() + kRead);
      text.resize(size);
    }
    const std::size_t n = file.read(text.data() + filled, text.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  text.resize(filled);
  if (!is_valid_utf8(text)) throw ModelError(ErrorKind::Compression, "stream did not contain valid UTF-8");
  return text;
}

void write_text_file(const std::string& path, std::string_view text) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) throw IoError::from_errno(errno, path);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError::from_errno(errno, path);
    }
    if (n == 0) throw IoError::with_text("failed to write whole buffer");
    written += static_cast<std::size_t>(n);
  }
  if (file.close_now() != 0 && errno != EINTR) throw IoError::from_errno(errno, path);
}

bool names_regular_file(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  struct stat info {};
  const std::string owned(path);
  return ::stat(owned.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TextFilePieces::TextFilePieces(const std::string& path) : path_(path) {
  if (path.find('\0') != std::string::npos) throw IoError::from_errno(EINVAL, path);
  // Only a regular file ends: a device such as /dev/zero or a FIFO could be
  // read without end. Its type is known before it is opened, since opening
  // one may wait for a writer or act on a device.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw IoError::from_errno(errno, path);
  refuse_other_than_regular(info, path);
  // The entry may be replaced before it is opened: opening without waiting
  // and checking the opened file again keeps to the same rule.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) throw IoError::from_errno(errno, path);
  if (::fstat(file.get(), &info) != 0) throw IoError::from_errno(errno, path);
  refuse_other_than_regular(info, path);
  if (info.st_size > 0) size_hint_ = static_cast<std::size_t>(info.st_size);
  fd_ = file.release();
}

TextFilePieces::~TextFilePieces() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t TextFilePieces::read(char* into, std::size_t room) {
  // A read of a few milliseconds at most, so that the reading is polled
  // that often, however large the room.
  room = std::min<std::size_t>(room, kPollUnits);
  for (;;) {
    const ssize_t n = ::read(fd_, into, room);
    if (n >= 0) {
      // A byte read is about a unit of work; the caller's use of it (a
      // copy, a check) costs about as much again.
      poll_interrupt(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) throw IoError::from_errno(errno, path_);
  }
}

}  // namespace qvm::translate
