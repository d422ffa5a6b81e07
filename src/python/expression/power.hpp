// Powers of expressions with a bound on the work.
//
// A power is n - 1 multiplications by the base. Where the running product
// settles (binary and spin variables, constants that reach 0, 1 or inf)
// the remaining steps are skipped, so any n is fine; where it keeps growing
// ((z + 1) ** n over an integer z) the work grows with n squared and more,
// and a huge n would run for hours. Such powers are refused up front with
// ValueError once the estimated work passes a fixed budget.
#pragma once

#include <cstdint>

#include "core/expression.hpp"
#include "core/var_ref.hpp"

namespace qvm::py {

// target := target ** n (the core's pow_assign, with the budget).
void bounded_pow_assign(Expression& target, std::uint64_t n);
// var ** n (the core's VarRef::pow, with a bound on the key length).
Expression bounded_var_pow(const VarRef& var, std::uint64_t n);

// ValueError "Expected a non-negative number, received: {}" for n < 0.
std::uint64_t require_non_negative(std::int64_t value);

}  // namespace qvm::py
