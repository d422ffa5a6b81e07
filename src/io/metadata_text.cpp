/*
 * Joins the entries into a brace-wrapped text, counting the bytes of the current line to decide
 * where each entry goes.
 */
#include "io/metadata_text.hpp"

#include <cstddef>

namespace qvm {
namespace {

constexpr std::size_t kLineLimit = 80;

}  // namespace

std::string metadata_text(std::span<const MetadataEntryText> entries) {
  std::string out = "{";
  std::size_t line = 1;  // the bytes of the current line
  bool first = true;
  for (const auto& [key, value] : entries) {
    const std::string entry = "'" + key + "': '" + value + "'";
    const std::size_t separator = first ? 0 : 2;
    // An entry is never split. An entry wider than the limit still goes whole on a new line, and
    // if the first entry does not fit, the break comes right after "{".
    if (line + separator + entry.size() > kLineLimit) {
      out += first ? "\n  " : ",\n  ";
      // The new line starts with a two-space indent, so its count is 2 plus the entry.
      line = 2 + entry.size();
    } else {
      if (!first) out += ", ";
      line += separator + entry.size();
    }
    out += entry;
    first = false;
  }
  out += "}";
  return out;
}

}  // namespace qvm
