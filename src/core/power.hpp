// Powers with a bound on the work.
//
// A power is n - 1 multiplications by the base. Where the running product
// settles (binary and spin variables, constants that reach 0, 1 or inf)
// the remaining steps are skipped, so any n is fine; where it keeps growing
// ((z + 1) ** n over an integer z) the work grows with n squared and more,
// and a huge n would run for hours. Such powers are refused up front, with
// PowerTooLarge, once the estimated work passes a fixed budget; a
// variable's own power (a key of n ids) is refused past a fixed length.
// Expression::pow_assign and VarRef::pow apply these bounds.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace qvm {

// A power refused for its work; bindings raise ValueError with the text
// "exponent {n} is too large for this expression: its power keeps growing".
class PowerTooLarge : public std::runtime_error {
 public:
  explicit PowerTooLarge(std::uint64_t exponent);
};

// The longest key an Integer or Real variable's power may build.
inline constexpr std::uint64_t kMaxVariablePower = std::uint64_t{1} << 24;

}  // namespace qvm
