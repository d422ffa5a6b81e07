// Small UTF-8 helpers for the printers.
//
// Widths in printed tables are counted in code points. Texts come from the
// Python side and are valid UTF-8; should a stray byte slip in, it counts as
// one character of its own and is never taken for white space, so nothing
// here can read outside the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvm::unicode {

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// One decoded character: its code point and its length in bytes (1 to 4). A
// byte that starts no well-formed sequence decodes as itself with length 1
// and the code point 0xFFFFFFFF, which has no property.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
Decoded decode_at(std::string_view text, std::size_t offset);

// Number of characters (code points) in `text`.
std::size_t char_count(std::string_view text);

// The first `count` characters of `text` (all of it when it is shorter).
std::string_view prefix_chars(std::string_view text, std::size_t count);

// Byte lengths of the white space at the start and at the end of `text`.
std::size_t leading_white_space_bytes(std::string_view text);
std::size_t trailing_white_space_bytes(std::string_view text);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

// Appends `count` spaces. A count that no text can hold is an allocation
// failure (std::bad_alloc), not a length error.
void append_spaces(std::string& out, std::size_t count);

}  // namespace qvm::unicode
