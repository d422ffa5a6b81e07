// Whether two expressions are stored alike to the bit: the fixed-point test
// of repeated products (powers).
#pragma once

#include "core/expression.hpp"

namespace qvm {

// The same stored structure and the same bits in every coefficient (so 0.0
// and -0.0 differ, and a NaN equals the same NaN).
bool bitwise_identical(const Expression& a, const Expression& b);

}  // namespace qvm
