// Reads LP text into a new model over a new environment.
#pragma once

#include <string_view>

#include "core/model.hpp"

namespace qvm::translate::lp {

// The model of an LP text. Throws ModelError::Translation for malformed text
// and the core's errors for names and bounds it refuses.
Model lp_read_model(std::string_view text);

}  // namespace qvm::translate::lp
