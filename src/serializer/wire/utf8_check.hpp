// Strict UTF-8 validation of stored text fields: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include "serializer/wire/bytes.hpp"

namespace qvm::wire {

bool is_valid_utf8(ByteView bytes) noexcept;

}  // namespace qvm::wire
