// The MPS reader as it stood before it read files in pieces, kept as the
// reference the current reader is compared with on generated texts. Not
// used by the library.
#pragma once

#include <string_view>

#include "core/model.hpp"

namespace qvm::mps_reference {

Model read_model(std::string_view text);

}  // namespace qvm::mps_reference
