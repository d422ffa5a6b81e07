/*
 * Turns the core's PowerTooLarge refusal into a Python ValueError carrying the core's own message,
 * and rejects negative exponents before they are cast to unsigned.
 */
#include "python/expression/power.hpp"

#include <string>

#include "core/power.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

std::uint64_t require_non_negative(std::int64_t value) {
  if (value < 0) {
    throw_error(PyExc_ValueError, "Expected a non-negative number, received: " + std::to_string(value));
  }
  // The cast happens only after the sign check, so a negative value never wraps to a huge
  // exponent.
  return static_cast<std::uint64_t>(value);
}

void bounded_pow_assign(Expression& target, std::uint64_t n) {
  try {
    target.pow_assign(n);
  } catch (const PowerTooLarge& refused) {
    throw_error(PyExc_ValueError, refused.what());
  }
}

Expression bounded_var_pow(const VarRef& var, std::uint64_t n) {
  try {
    return var.pow(n);
  } catch (const PowerTooLarge& refused) {
    throw_error(PyExc_ValueError, refused.what());
  }
}

}  // namespace qvm::py
