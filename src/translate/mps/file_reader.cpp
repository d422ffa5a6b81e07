// Reading an MPS file a piece at a time: the whole text is never held, only
// the piece being read and what the reader keeps of it.
#include <cstring>
#include <exception>
#include <memory>

#include "error/model_error.hpp"
#include "translate/mps/reader.hpp"
#include "translate/text_file.hpp"
#include "translate/text_scan.hpp"
#include "util/available_memory.hpp"
#include "util/interrupt.hpp"

namespace qvm::translate::mps {
namespace {

// Hands the reader the file's text in pieces that end where a line ends,
// each checked for UTF-8 first. A line end never falls inside a character,
// so the pieces are well-formed exactly when the whole text is.
class PieceFeed {
 public:
  explicit PieceFeed(MpsLineReader& reader) : reader_(reader) {}

  void take(std::string_view piece) {
    if (!valid_) return;
    if (!is_valid_utf8(piece)) {
      valid_ = false;
      return;
    }
    if (!reading_) return;
    try {
      reading_ = reader_.read(piece);
    } catch (const Interrupted&) {
      // Ctrl-C stops the whole read at once.
      throw;
    } catch (...) {
      // Reported once the whole file is read and checked: its own failures
      // come first.
      failure_ = std::current_exception();
      reading_ = false;
    }
  }

  MpsData finish() {
    if (!valid_) throw ModelError(ErrorKind::Compression, "stream did not contain valid UTF-8");
    if (failure_) std::rethrow_exception(failure_);
    return reader_.finish();
  }

 private:
  MpsLineReader& reader_;
  bool valid_ = true;
  bool reading_ = true;
  std::exception_ptr failure_;
};

MpsData read_pieces(const std::string& path, std::size_t piece_bytes) {
  TextFilePieces file(path);
  MpsLineReader reader;
  PieceFeed feed(reader);
  std::size_t size = piece_bytes == 0 ? 1 : piece_bytes;
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::size_t held = 0;  // the bytes of an unfinished line at the start
  for (;;) {
    if (held == size) {  // a line longer than the buffer
      refuse_beyond_memory(size * 2);
      auto larger = std::make_unique_for_overwrite<char[]>(size * 2);
      std::memcpy(larger.get(), buffer.get(), held);
      buffer = std::move(larger);
      size *= 2;
    }
    const std::size_t n = file.read(buffer.get() + held, size - held);
    const std::size_t filled = held + n;
    // The held bytes hold no line end: only the new ones may.
    const std::size_t last_end = n == 0 ? std::string_view::npos
                                        : std::string_view(buffer.get() + held, n).rfind('\n');
    const std::size_t complete = n == 0 ? filled : last_end == std::string_view::npos ? 0 : held + last_end + 1;
    if (complete > 0) feed.take(std::string_view(buffer.get(), complete));
    std::memmove(buffer.get(), buffer.get() + complete, filled - complete);
    held = filled - complete;
    if (n == 0) break;
  }
  return feed.finish();
}

}  // namespace

Model mps_read_file(const std::string& path, std::size_t piece_bytes) {
  return mps_build_model(read_pieces(path, piece_bytes));
}

}  // namespace qvm::translate::mps
