// PyBqmTranslator: sparse BQM arrays to and from models.
#pragma once

#include <variant>

#include "python/binding/class.hpp"

namespace qvm::py {

// No instances and no state: the class only carries its static methods.
Class<std::monostate>& PyBqmTranslator();

}  // namespace qvm::py
