// Writes a model as LP text.
#pragma once

#include <string>

#include "core/model.hpp"

namespace qvm::translate::lp {

// The LP text of a model; the caller holds the model's reader lock. Throws
// ModelError::Translation for what the format cannot carry: Spin and
// InvertedBinary variables, higher-order terms, non-finite coefficients and
// right-hand sides, names that would not read back as themselves.
std::string lp_write_model(const Model& model);

}  // namespace qvm::translate::lp
