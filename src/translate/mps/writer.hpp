// Writes a model as MPS text: fixed-layout section words and codes, names
// and numbers separated by two blanks, for readers that split at blanks.
#pragma once

#include <string>

#include "core/model.hpp"
#include "translate/text_buffer.hpp"

namespace qvm::translate::mps {

// The MPS text of a model; the caller holds the model's reader lock. Throws
// ModelError::Translation for Spin and InvertedBinary variables,
// higher-order terms and names with white space.
std::string mps_write_model(const Model& model);

// Whole values with one decimal ("3.0", "-0.0", exact digits), others in
// the shortest round-trip form without exponent; "NaN", "inf", "-inf".
void append_mps_number(std::string& out, double value);
void append_mps_number(TextBuffer& out, double value);

}  // namespace qvm::translate::mps
