// The short text of a record entry, as PyPassEntry shows it.
#pragma once

#include <string>

#include "transform/record.hpp"

namespace qvm {

// "{Word}Entry({text})": the word of the entry's kind (Transform, Analysis,
// MetaAnalysis, ControlFlow, Composite, Pipeline) and its pass name, or a
// pipeline's name.
std::string entry_text(const PassEntry& entry);

}  // namespace qvm
