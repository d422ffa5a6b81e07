// The text of a model's metadata (`str()` and `repr()` of PyModelMetadata).
#pragma once

#include <span>
#include <string>
#include <utility>

namespace qvm {

// A key and the text of its value.
using MetadataEntryText = std::pair<std::string, std::string>;

// "{'a': '1', 'b': '2'}" for the entries in their order; an entry that would
// take its line past 80 bytes starts a new line, indented by two.
std::string metadata_text(std::span<const MetadataEntryText> entries);

}  // namespace qvm
