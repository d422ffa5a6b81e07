// Helpers shared by the text tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace qvm::text_test {

// Concatenation without the operator+ overloads that trip g++ 12's -Wrestrict.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

// The lines of a text, split at every line feed (a text ending in one gives
// an empty last line).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// The lines joined by line feeds, without one at the end.
inline std::string joined_lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (&line != lines.begin()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace qvm::text_test
