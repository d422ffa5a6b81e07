#include "python/expression/power.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expression_identity.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {
namespace {

// Work units (stored term slots touched) one power may cost: well under a
// second.
constexpr double kWorkBudget = 2.0e7;
// The fixed cost of one product (copies, comparisons), in the same units.
constexpr double kStepCost = 64.0;
// The longest key a variable's power may build (Integer and Real).
constexpr std::uint64_t kMaxVariablePower = std::uint64_t{1} << 24;

// Stored term slots: the offset, linear terms, pairs (two ids each) and
// higher-order ids.
double size_of(const Expression& e) {
  double size = 1.0 + static_cast<double>(e.linear().size());
  if (e.quadratic()) size += 2.0 * static_cast<double>(e.quadratic()->num_pairs());
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) size += static_cast<double>(key.size());
  }
  return size;
}

[[noreturn]] void refuse(std::uint64_t n) {
  throw_error(PyExc_ValueError, "exponent " + std::to_string(n) +
                                    " is too large for this expression: its power keeps growing");
}

}  // namespace

std::uint64_t require_non_negative(std::int64_t value) {
  if (value < 0) throw_error(PyExc_ValueError, "Expected a non-negative number, received: " + std::to_string(value));
  return static_cast<std::uint64_t>(value);
}

// The steps of the core's pow_assign (n - 1 products by an unchanged copy,
// stopping at a repeat of period 1 or 2), with the work of each product
// estimated before it runs.
void bounded_pow_assign(Expression& target, std::uint64_t n) {
  if (n <= 1) {
    target.pow_assign(n);
    return;
  }
  const Expression base(target);
  const double base_size = size_of(base);
  double work = 0.0;
  std::optional<Expression> before_previous;
  std::uint64_t steps_left = n - 1;
  while (steps_left > 0) {
    work += size_of(target) * base_size + kStepCost;
    if (work > kWorkBudget) refuse(n);
    Expression previous(target);
    target.mul_assign(base);
    --steps_left;
    if (bitwise_identical(target, previous)) return;
    if (before_previous && bitwise_identical(target, *before_previous)) {
      if (steps_left % 2 == 1) target = std::move(previous);
      return;
    }
    before_previous = std::move(previous);
  }
}

Expression bounded_var_pow(const VarRef& var, std::uint64_t n) {
  if (n > kMaxVariablePower) {
    const Vtype vtype = var.vtype();
    if (vtype == Vtype::Integer || vtype == Vtype::Real) refuse(n);
  }
  return var.pow(n);
}

}  // namespace qvm::py
