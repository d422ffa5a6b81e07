// The hash of a variable: SipHash-1-3 with zero keys over the UTF-8 name
// followed by the byte 0xFF, so it is the same in every process and the
// same for namesakes in different environments.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/var_ref.hpp"

namespace qvm::hashing {

// Read as a signed value, with -1 replaced by -2 (a Python hash is never -1).
std::int64_t variable_name_hash(std::string_view name);

// The hash of the variable's current name; throws
// ModelError(VariableNotExisting) once the variable is gone.
std::int64_t variable_hash(const VarRef& var);

}  // namespace qvm::hashing
