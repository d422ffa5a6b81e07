// Reads free-format MPS text into a new model over a new environment.
#pragma once

#include <string_view>

#include "core/model.hpp"
#include "translate/mps/data.hpp"

namespace qvm::translate::mps {

// The lines and sections of the text, gathered. Throws
// ModelError::Translation.
MpsData mps_parse_lines(std::string_view text);

// The model of the gathered record. Throws ModelError::Translation and the
// core's name, bounds and existence errors.
Model mps_build_model(MpsData data);

// mps_parse_lines, then mps_build_model.
Model mps_read_model(std::string_view text);

}  // namespace qvm::translate::mps
