// The lines of MPS text and their fields: each line is trimmed of white
// space at both ends and split at runs of white space. A line of ASCII
// bytes is split here in one pass (sixteen bytes at a time where the text
// allows); a line holding other bytes goes through the Unicode-aware
// helpers (White_Space), with the same result for the ASCII ones.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace qvm::translate::mps {

// One line, split. The first kKept fields are held (all of a line shorter
// than 64 bytes); `size` counts them all.
struct MpsLine {
  static constexpr std::size_t kKept = 32;

  std::array<std::string_view, kKept> fields{};
  std::size_t count = 0;
  std::string_view trimmed;  // from the first field's start to the last one's end
  bool indented = false;     // white space stood before the first field

  std::string_view operator[](std::size_t k) const { return fields[k]; }
  std::size_t size() const { return count; }
};

// Walks the lines of a text, split at '\n' (a '\r' before it is white
// space like any other).
class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The next line, or false at the end of the text.
  bool next(MpsLine& line);

 private:
  bool next_wide(MpsLine& line);  // lines near the end of the text, long ones and those beyond ASCII

  const char* p_;
  const char* end_;
  std::vector<std::string_view> unicode_fields_;
};

}  // namespace qvm::translate::mps
