#include "python/expression/power.hpp"

#include <bit>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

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

// The same stored structure and the same bits in every coefficient.
bool identical(const Expression& a, const Expression& b) {
  if (!same_bits(a.offset(), b.offset())) return false;
  auto la = a.linear().terms();
  auto lb = b.linear().terms();
  if (la.size() != lb.size()) return false;
  for (std::size_t i = 0; i < la.size(); ++i) {
    if (la[i].idx != lb[i].idx || !same_bits(la[i].bias, lb[i].bias)) return false;
  }
  if (a.quadratic().has_value() != b.quadratic().has_value()) return false;
  if (a.quadratic()) {
    if (a.quadratic()->num_pairs() != b.quadratic()->num_pairs()) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pa, pb;
    a.quadratic()->for_each(
        [&](VarId i, VarId j, double c) { pa.push_back({(std::uint64_t{i} << 32) | j, std::bit_cast<std::uint64_t>(c)}); });
    b.quadratic()->for_each(
        [&](VarId i, VarId j, double c) { pb.push_back({(std::uint64_t{i} << 32) | j, std::bit_cast<std::uint64_t>(c)}); });
    if (pa != pb) return false;
  }
  if (a.higher_order().has_value() != b.higher_order().has_value()) return false;
  if (a.higher_order()) {
    const auto& ma = a.higher_order()->entries();
    const auto& mb = b.higher_order()->entries();
    if (ma.size() != mb.size()) return false;
    for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
      if (ia->first != ib->first || !same_bits(ia->second, ib->second)) return false;
    }
  }
  return true;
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
    if (identical(target, previous)) return;
    if (before_previous && identical(target, *before_previous)) {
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
