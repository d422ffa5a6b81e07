// Powers from Python: the core's powers (with their bound on the work, see
// core/power.hpp), a refused power raised as ValueError, and the exponent
// check.
#pragma once

#include <cstdint>

#include "core/expression.hpp"
#include "core/var_ref.hpp"

namespace qvm::py {

// target := target ** n (Expression::pow_assign).
void bounded_pow_assign(Expression& target, std::uint64_t n);
// var ** n (VarRef::pow).
Expression bounded_var_pow(const VarRef& var, std::uint64_t n);

// ValueError "Expected a non-negative number, received: {}" for n < 0.
std::uint64_t require_non_negative(std::int64_t value);

}  // namespace qvm::py
