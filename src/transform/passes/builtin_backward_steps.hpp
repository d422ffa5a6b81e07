// Registration of the backward steps of the seven built-in transformations.
#pragma once

namespace qvm {

// Inserts, in this order, the steps of binary-spin, change-sense,
// equality-constraints-to-quadratic-penalty, ge-to-le-constraints,
// integer-to-binary, le-to-eq-constraints and reduce-inverted-binary into
// the backward registry under their pass ids. Module start-up calls it once
// (before the steps of passes written in Python); calling it again replaces
// the entries with the same functions.
void register_builtin_backward_steps();

}  // namespace qvm
