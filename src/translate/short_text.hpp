// Comparisons of the short texts readers meet by the million (names, row
// names, keywords), inline: a library call costs more than the bytes.
#pragma once

#include <cstring>
#include <string_view>

namespace qvm::translate {

// a == b.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether `text` holds `part` anywhere.
inline bool holds_text(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (text.size() > 32) return text.find(part) != std::string_view::npos;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (text[i] == part[0] && same_text(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

}  // namespace qvm::translate
