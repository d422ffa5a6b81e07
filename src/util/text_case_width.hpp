// Unicode case mapping and terminal display width, for searching and
// aligning pass texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvm::unicode {

// The text under the full (root-locale) lower-case mapping, which may change
// its length ("İ" becomes "i̇"). A byte that starts no well-formed
// sequence is kept as it is.
std::string to_lower_full(std::string_view text);

// Terminal columns of the text by the East Asian Width rules: wide and
// fullwidth characters count two, combining marks, format and control
// characters none, everything else one; a character followed by U+FE0F (an
// emoji presentation sequence) counts two.
std::size_t display_width(std::string_view text);

}  // namespace qvm::unicode
