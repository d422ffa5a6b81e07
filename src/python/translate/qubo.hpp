// PyQuboTranslator (dense QUBO matrices to and from models) and PyQubo, the
// read-only record that from_qvm returns.
#pragma once

#include <variant>

#include "python/binding/class.hpp"
#include "translate/qubo.hpp"

namespace qvm::py {

Class<QuboMatrix>& PyQubo();
// No instances and no state: the class only carries its static methods.
Class<std::monostate>& PyQuboTranslator();

}  // namespace qvm::py
