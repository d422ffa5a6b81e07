// The hash of a variable: SipHash-1-3 with zero keys over the UTF-8 name
// followed by the byte 0xFF, so it is the same in every process.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvm::py {

// As a Python hash: signed, -1 replaced by -2.
std::int64_t variable_name_hash(std::string_view name);

}  // namespace qvm::py
