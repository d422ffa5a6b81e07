// The sense of a stored model or solution, read from its text.
#pragma once

#include <string_view>

#include "core/sense.hpp"

namespace qvm {

// "Minimize" or "Min", "Maximize" or "Max"; any other text throws
// ModelError::Decoding "Matching variant not found".
Sense parse_sense_text(std::string_view text);

}  // namespace qvm
