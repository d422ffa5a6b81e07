// Reference copy of the previous reader (see reader.hpp).
#include "fields.hpp"

#include "translate/text_scan.hpp"

namespace qvm::mps_reference {
using namespace qvm::translate;
namespace {

// ' ' and '\t' to '\r', the white space of ASCII.
bool is_ascii_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

}  // namespace

std::string_view split_line(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  unsigned char seen = 0;  // the bits of every field byte: 0x80 marks a byte beyond ASCII
  while (p != end) {
    while (p != end && is_ascii_space(*p)) ++p;
    if (p == end) break;
    const char* const start = p;
    while (p != end && !is_ascii_space(*p)) seen |= static_cast<unsigned char>(*p++);
    fields.emplace_back(start, static_cast<std::size_t>(p - start));
  }
  if (seen & 0x80) {
    const std::string_view trimmed = trim(line);
    split_fields(trimmed, fields);
    return trimmed;
  }
  if (fields.empty()) return line.substr(line.size());
  const char* const first = fields.front().data();
  return std::string_view(first, static_cast<std::size_t>(fields.back().data() + fields.back().size() - first));
}

}  // namespace qvm::mps_reference
