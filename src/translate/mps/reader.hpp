// Reads free-format MPS text into a new model over a new environment.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/model.hpp"
#include "translate/mps/data.hpp"

namespace qvm::translate::mps {

// Reads MPS text piece by piece into the record for model building. Every
// name it keeps is copied, so a piece may go once it has been read.
class MpsLineReader {
 public:
  MpsLineReader();
  MpsLineReader(const MpsLineReader&) = delete;
  MpsLineReader& operator=(const MpsLineReader&) = delete;
  ~MpsLineReader();

  // Reads the lines of the next piece of the text, which ends where a line
  // ends (or where the text ends). False once the reading has ended (a data
  // line after ENDATA): later pieces are not to be read. Throws
  // ModelError::Translation.
  bool read(std::string_view piece);
  // The record, after the last piece. Throws ModelError::Translation.
  MpsData finish();

 private:
  class Lines;
  std::unique_ptr<Lines> lines_;
};

// The lines and sections of the text, gathered. Throws
// ModelError::Translation.
MpsData mps_parse_lines(std::string_view text);

// The model of the gathered record. Throws ModelError::Translation and the
// core's name, bounds and existence errors.
Model mps_build_model(MpsData data);

// mps_parse_lines, then mps_build_model.
Model mps_read_model(std::string_view text);

// mps_read_model of the text of a file, read a piece of `piece_bytes` at a
// time (a longer line takes more), so that the whole text is never held.
// The failures of read_text_file come first, as when the whole text is read
// before it is parsed: IoError, then ModelError::Compression "stream did not
// contain valid UTF-8" for content that is no UTF-8, then the reader's own.
inline constexpr std::size_t kMpsPieceBytes = std::size_t{1} << 19;
Model mps_read_file(const std::string& path, std::size_t piece_bytes = kMpsPieceBytes);

}  // namespace qvm::translate::mps
