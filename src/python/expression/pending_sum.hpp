// Lazy addition: a + b for a PyExpression a whose native expression no other
// handle shares, without copying a.
//
// The sum is not formed at once. a's expression is frozen: moved into a
// shared, never-written base that a itself and the result both refer to,
// the result with the addend beside it (a number, a checked variable or a
// snapshot of an expression). Whichever is read first forms its value: from
// a copy of the base while the other still refers to it, else by taking the
// base over. Inside sum(), in a + b + c and in e = e + x, the left operand
// is dropped right after the call, so each result takes the base over and
// a sum of n items costs O(n), not O(n^2). Nothing anyone holds ever
// changes: a keeps its value and its identity (its handle), and the base is
// never written while shared.
#pragma once

#include <optional>

#include "python/binding/ref.hpp"
#include "python/expression/operand.hpp"

namespace qvm::py {

// a + operand formed lazily (the operand converted by the caller before),
// or nothing when a does not fit (not an exact PyExpression, its handle
// shared, or borrowed): the caller then adds eagerly. Errors of the
// addition (other environment, missing variable) are raised at once,
// before anything changes.
std::optional<Ref> try_lazy_add(PyObject* a, const OpsOther& operand);

}  // namespace qvm::py
