#include "core/power.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/expression.hpp"
#include "core/expression_identity.hpp"

namespace qvm {
namespace {

// Work units (stored term slots touched) one expression power may cost:
// well under a second.
constexpr double kWorkBudget = 2.0e7;
// The fixed cost of one product (copies, comparisons), in the same units.
constexpr double kStepCost = 64.0;

// Stored term slots: the offset, linear terms, pairs (two ids each) and
// higher-order ids.
double stored_slots(const Expression& e) {
  double size = 1.0 + static_cast<double>(e.linear().size());
  if (e.quadratic()) size += 2.0 * static_cast<double>(e.quadratic()->num_pairs());
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) size += static_cast<double>(key.size());
  }
  return size;
}

// The estimated work of one product of `target` by `base`.
double step_work(const Expression& target, const Expression& base) {
  return stored_slots(target) * stored_slots(base) + kStepCost;
}

}  // namespace

PowerTooLarge::PowerTooLarge(std::uint64_t exponent)
    : std::runtime_error("exponent " + std::to_string(exponent) +
                         " is too large for this expression: its power keeps growing") {}

// n - 1 multiplications by the unchanged copy. Each step depends only on the
// running product, so once a product repeats (period 1 or 2) the remaining
// steps are skipped by their parity: a huge n cannot hang. The work of each
// product is estimated before it runs; past the budget the power is refused
// and the expression gets its value from before the call back.
void Expression::pow_assign(std::uint64_t n) {
  if (n == 0) {
    *this = Expression::constant(env_, 1.0);
    return;
  }
  if (n == 1) return;
  const Expression base(*this);
  double work = 0.0;
  std::optional<Expression> before_previous;
  std::uint64_t steps_left = n - 1;
  while (steps_left > 0) {
    work += step_work(*this, base);
    if (work > kWorkBudget) {
      *this = base;
      throw PowerTooLarge(n);
    }
    Expression previous(*this);
    mul_assign(base);
    --steps_left;
    if (bitwise_identical(*this, previous)) return;  // fixed point
    if (before_previous && bitwise_identical(*this, *before_previous)) {
      if (steps_left % 2 == 1) *this = std::move(previous);
      return;
    }
    before_previous = std::move(previous);
  }
}

}  // namespace qvm
