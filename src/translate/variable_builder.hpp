// Creates the variables a reader found in a new environment, in the order
// given, with the core's name and bounds rules, in one locked pass.
#pragma once

#include <string_view>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment.hpp"
#include "core/environment_bulk.hpp"
#include "core/vtype.hpp"

namespace qvm::translate {

using NewVariable = VariableSpec;

// A new environment holding the variables with ids 0, 1, ... in the given
// order. Throws the core's VariableNameInvalid, VariableExists and
// InvalidBounds errors, as Environment::insert_variable would.
ArcEnv create_variables(const std::vector<NewVariable>& variables);

// Byte-wise ascending order of names (a prefix before every longer name):
// the positions of `names` in that order.
std::vector<std::uint32_t> byte_order(const std::vector<std::string_view>& names);

}  // namespace qvm::translate
