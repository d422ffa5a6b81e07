// Reference copy of the previous reader (see reader.hpp).
// The fields of one MPS line: the line trimmed of white space at both ends
// and split at runs of white space. A line of ASCII bytes is split in one
// pass here; a line holding other bytes goes through the Unicode-aware
// helpers (White_Space), with the same result for the ASCII ones.
#pragma once

#include <string_view>
#include <vector>

namespace qvm::mps_reference {

// Fills `fields` and returns the trimmed line (a view into `line`).
std::string_view split_line(std::string_view line, std::vector<std::string_view>& fields);

}  // namespace qvm::mps_reference
