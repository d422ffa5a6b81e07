// Scanning helpers shared by the LP and MPS readers: lines, trimming, fields
// and keyword tests, all on views into one text buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace qvm::translate {

// Walks the lines of a text: split at '\n', a '\r' before it dropped.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // The next line, or nothing at the end of the text. Inline: readers call
  // it once per line.
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    const void* found = find_break();
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
    std::string_view line(text_.data() + pos_, end - pos_);
    if (found) {
      pos_ = end + 1;
    } else {
      done_ = true;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  // The next '\n' from pos_, or nullptr. Most lines are short: their break
  // is found sixteen bytes at a time, without a library call; a long line or
  // the last bytes of the text are left to memchr.
  const void* find_break() const;

  // Where the next line starts in the text (its size at the end).
  std::size_t position() const { return done_ ? text_.size() : pos_; }

 protected:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// The ASCII blanks: ' ', '\t', '\n', '\v', '\f', '\r'.
inline bool is_ascii_blank(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

// trim() of a text that starts and ends with a byte of a longer character.
std::string_view trim_longer_characters(std::string_view text);

// The text without Unicode White_Space at either end: ASCII blanks inline
// (the readers trim every line), other characters out of line.
[[gnu::visibility("hidden")]] inline std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_ascii_blank(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && is_ascii_blank(text[end - 1])) --end;
  text = std::string_view(text.data() + begin, end - begin);
  if (text.empty()) return text;
  if (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80) {
    return trim_longer_characters(text);
  }
  return text;
}
// The text without Unicode White_Space at its start.
std::string_view trim_start(std::string_view text);

// True for an ASCII white-space byte or the start of a Unicode White_Space
// character at `offset`; `length` receives its byte length.
bool white_space_at(std::string_view text, std::size_t offset, std::size_t& length);

// The runs of non-white-space characters of a text, in order.
void split_fields(std::string_view text, std::vector<std::string_view>& fields);

// Whether the upper-case form of `text` (full Unicode upper-casing) equals
// `upper_keyword`, which is upper-case ASCII.
bool upper_equals(std::string_view text, std::string_view upper_keyword);

// Whether the upper-case form of `text` contains `upper_keyword`.
bool upper_contains(std::string_view text, std::string_view upper_keyword);

// Whether the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace qvm::translate
