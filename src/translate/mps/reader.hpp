// Reads free-format MPS text into a new model over a new environment.
#pragma once

#include <string>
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

// Copies the names the record views into its own storage (own_names), so
// that the text can go.
void mps_own_names(MpsData& data);

// mps_parse_lines, then mps_build_model.
Model mps_read_model(std::string_view text);

// mps_read_model of a text it owns: the text is released (left empty) once
// the names are copied, before the model is built, so the whole text and the
// new model are never held together.
Model mps_read_model_releasing_text(std::string&& text);

}  // namespace qvm::translate::mps
