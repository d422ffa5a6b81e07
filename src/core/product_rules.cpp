/*
 * Reduces a list of multiplied factors to one product term under the rules of the variable types.
 * factor_info reads a variable's type and inversion partner from the environment. reduce_factors
 * counts the repeats of each variable, returns the constant 0.0 once a factor meets a partner that
 * came before it, and keeps kept_factors copies of each variable in order of first appearance.
 * term_of then picks the term kind by how many ids are left. Lists of more than 16 factors take a
 * sort-based path that applies the same rules.
 */
#include "core/product_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

#include "error/model_error.hpp"

namespace qvm::detail {

FactorInfo factor_info(const Environment& env, VarId id) {
  const std::optional<VarData> data = env.find(id);
  if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
  // inverse reads 0 when there is no partner, so it is only meaningful where has_inverse is set.
  return FactorInfo{id, data->vtype, data->inverse.has_value(), data->inverse.value_or(0)};
}

namespace {

// The kind follows the count of ids left: {7} is linear, {3, 3, 5} is higher order with the repeat
// kept.
ProductTerm term_of(std::vector<VarId> remaining, double coefficient) {
  switch (remaining.size()) {
    case 0:
      return ProductTerm::constant(coefficient);
    case 1:
      return ProductTerm::linear(remaining[0], coefficient);
    case 2:
      return ProductTerm::quadratic(remaining[0], remaining[1], coefficient);
    default:
      return ProductTerm::higher_order(std::move(remaining), coefficient);
  }
}

// The rules of reduce_factors for many factors: the variables are told
// apart by one sort rather than by a scan of those seen for each factor.
ProductTerm reduce_many_factors(std::span<const FactorInfo> factors, double coefficient) {
  // Positions by variable, each variable's first appearance first.
  std::vector<std::uint32_t> order(factors.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stable, so among equal ids the positions stay ascending and the first one seen for each id is
  // its first appearance.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return factors[a].id < factors[b].id; });
  struct Distinct {
    VarId id;
    std::uint32_t first;  // position of the first appearance
    std::size_t count;
  };
  std::vector<Distinct> distinct;  // ascending id
  for (std::uint32_t p : order) {
    if (!distinct.empty() && distinct.back().id == factors[p].id) {
      ++distinct.back().count;
    } else {
      distinct.push_back({factors[p].id, p, 1});
    }
  }
  // Zero rule: a factor whose partner appeared before it.
  for (std::uint32_t p = 0; p < factors.size(); ++p) {
    if (!factors[p].has_inverse) continue;
    const auto partner = std::lower_bound(distinct.begin(), distinct.end(), factors[p].inverse,
                                          [](const Distinct& d, VarId id) { return d.id < id; });
    // Only a partner that appeared earlier counts: for factors (x, y) with y the partner of x, at
    // p = 1 x has first = 0, so the product is 0.0.
    if (partner != distinct.end() && partner->id == factors[p].inverse && partner->first < p) {
      return ProductTerm::constant(0.0);
    }
  }
  // Puts the variables back in order of first appearance, as the small path keeps them.
  std::sort(distinct.begin(), distinct.end(), [](const Distinct& a, const Distinct& b) { return a.first < b.first; });
  std::vector<VarId> remaining;
  remaining.reserve(factors.size());
  // A Spin seen 3 times keeps one copy; an Integer seen 3 times keeps all three, adjacent.
  for (const Distinct& d : distinct) remaining.insert(remaining.end(), kept_factors(factors[d.first].vtype, d.count), d.id);
  return term_of(std::move(remaining), coefficient);
}

}  // namespace

ProductTerm reduce_factors(std::span<const FactorInfo> factors, double coefficient) {
  // Above 16 factors, one sort replaces the scan of every seen variable for each factor.
  if (factors.size() > 16) return reduce_many_factors(factors, coefficient);
  struct Distinct {
    const FactorInfo* info;
    std::size_t count;
  };
  std::vector<Distinct> distinct;
  distinct.reserve(factors.size());
  for (const FactorInfo& f : factors) {
    bool seen = false;
    for (Distinct& d : distinct) {
      if (d.info->id == f.id) {
        ++d.count;
        seen = true;
        break;
      }
    }
    if (f.has_inverse) {
      for (const Distinct& d : distinct) {
        // Searched before f joins distinct, so only variables that came before f can zero the
        // product.
        if (d.info->id == f.inverse) return ProductTerm::constant(0.0);
      }
    }
    // Points into the caller's span, so the pointer stays valid only during this call.
    if (!seen) distinct.push_back({&f, 1});
  }
  std::vector<VarId> remaining;
  remaining.reserve(factors.size());
  for (const Distinct& d : distinct) remaining.insert(remaining.end(), kept_factors(d.info->vtype, d.count), d.info->id);
  return term_of(std::move(remaining), coefficient);
}

}  // namespace qvm::detail
