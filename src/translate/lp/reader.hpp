// Reads LP text into a new model over a new environment.
#pragma once

#include <string>
#include <string_view>

#include "core/model.hpp"

namespace qvm::translate::lp {

// The model of an LP text. Throws ModelError::Translation for malformed text
// and the core's errors for names and bounds it refuses.
Model lp_read_model(std::string_view text);

// The same for a text the caller hands over: it is freed once the sections
// are read, before the model is built.
Model lp_read_model_releasing_text(std::string&& text);

// The model of the LP file at `path`: its text is read (the file's own
// failures first) and freed once the sections are read.
Model lp_read_file(const std::string& path);

}  // namespace qvm::translate::lp
