// In-place addition of one expression into another, for the hot paths
// (`e += c * x`, quicksum).
//
// The result is exactly that of Expression::add_assign. It avoids asking the
// target for its size, which makes the target merge its pending terms: on a
// target that grows by one small addend at a time that merge would make
// every addition cost the size of the target, so a sum of n items would cost
// n^2. Here a small addend joins the target's pending tail and a large one
// is merged in bulk.
#pragma once

#include "core/expression.hpp"

namespace qvm::py {

// target += addend; DifferentEnvironments (nothing changed) when the
// environments differ. `addend` must not be `target`.
void merge_into(Expression& target, const Expression& addend);

}  // namespace qvm::py
