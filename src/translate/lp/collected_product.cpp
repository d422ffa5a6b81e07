#include "translate/lp/collected_product.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/product_rules.hpp"

namespace qvm::translate::lp {
namespace {

std::uint64_t pair_key(VarId i, VarId j) { return (static_cast<std::uint64_t>(i) << 32) | j; }

}  // namespace

CollectedProduct::CollectedProduct(const Expression& e) : offset_(e.offset()) {
  for (const OneVarTerm& t : e.linear().terms()) terms_.push_back(Term{{{t.idx, 1}}, t.bias});
  if (e.quadratic()) {
    quadratic_present_ = true;
    e.quadratic()->for_each([&](VarId i, VarId j, double c) {
      terms_.push_back(Term{i == j ? Monomial{{i, 2}} : Monomial{{std::min(i, j), 1}, {std::max(i, j), 1}}, c});
    });
  }
  if (e.higher_order()) {
    higher_order_present_ = true;
    for (const auto& [key, value] : e.higher_order()->entries()) {
      Monomial m;
      for (VarId id : key) {  // ascending, repeats adjacent
        if (!m.empty() && m.back().id == id) {
          ++m.back().exponent;
        } else {
          m.push_back(Power{id, 1});
        }
      }
      terms_.push_back(Term{std::move(m), value});
    }
  }
}

bool CollectedProduct::multiply(const CollectedProduct& other, std::span<const Vtype> id_vtypes, double limit) {
  struct MonomialHash {
    std::size_t operator()(const Monomial& m) const noexcept {
      std::size_t h = m.size();
      for (const Power& p : m) h = (h ^ (static_cast<std::size_t>(p.id) << 20 ^ p.exponent)) * 0x9E3779B97F4A7C15ULL;
      return h;
    }
  };
  double offset = 0.0;
  std::unordered_map<VarId, double> linear;
  std::unordered_map<std::uint64_t, double> quadratic;
  std::unordered_map<Monomial, double, MonomialHash> higher;
  bool quadratic_present = false;
  bool higher_present = false;
  std::uint64_t most_factors = 0;
  bool fits = true;
  const auto grown = [&](std::uint64_t factors) {
    most_factors = std::max(most_factors, factors);
    const double terms = static_cast<double>(linear.size() + quadratic.size() + higher.size());
    fits = terms * (static_cast<double>(most_factors) + 1.0) <= limit;
  };

  Monomial product;
  // One term of this times one of other, added as Expression::add_term adds
  // it to the product.
  const auto add_product = [&](const Monomial& a, double ca, const Monomial& b, double cb) {
    const double c = ca * cb;
    product.clear();
    std::uint64_t factors = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
      Power p;
      if (j == b.size() || (i < a.size() && a[i].id < b[j].id)) {
        p = a[i++];
      } else if (i == a.size() || b[j].id < a[i].id) {
        p = b[j++];
      } else {
        p = Power{a[i].id, a[i].exponent + b[j].exponent};
        ++i;
        ++j;
      }
      p.exponent = static_cast<std::uint32_t>(detail::kept_factors(id_vtypes[p.id], p.exponent));
      if (p.exponent == 0) continue;
      factors += p.exponent;
      product.push_back(p);
    }
    if (factors == 0) {
      offset += c;
    } else if (factors == 1) {
      if (c == 0.0) return;
      const auto [it, added] = linear.try_emplace(product[0].id, 0.0);
      it->second += c;
      if (added) grown(1);
    } else if (factors == 2) {
      if (c == 0.0) return;
      quadratic_present = true;
      const VarId first = product[0].id;
      const VarId second = product.size() == 1 ? first : product[1].id;
      const auto [it, added] = quadratic.try_emplace(pair_key(first, second), 0.0);
      it->second += c;
      if (added) grown(2);
    } else {
      if (!higher_present && c == 0.0) return;
      higher_present = true;
      const auto [it, added] = higher.try_emplace(product, 0.0);
      it->second += c;
      if (added) grown(factors);
    }
  };

  // Expression::mul_assign's order: other's constant, then each of its
  // terms, each times this's constant and then each of this's terms.
  const Monomial none;
  const auto times_this = [&](const Monomial& b, double cb) {
    add_product(none, offset_, b, cb);
    for (const Term& t : terms_) {
      if (!fits) return;
      add_product(t.monomial, t.coefficient, b, cb);
    }
  };
  times_this(none, other.offset_);
  for (const Term& t : other.terms_) {
    if (!fits) break;
    times_this(t.monomial, t.coefficient);
  }
  if (!fits) return false;

  // The terms in stored order: linear and quadratic by ids, higher-order by
  // their lists of ids (every factor listed) compared item by item.
  std::vector<Term> terms;
  terms.reserve(linear.size() + quadratic.size() + higher.size());
  std::vector<std::pair<VarId, double>> ones(linear.begin(), linear.end());
  std::sort(ones.begin(), ones.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [id, c] : ones) terms.push_back(Term{{{id, 1}}, c});
  std::vector<std::pair<std::uint64_t, double>> pairs(quadratic.begin(), quadratic.end());
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [key, c] : pairs) {
    const auto first = static_cast<VarId>(key >> 32);
    const auto second = static_cast<VarId>(key & 0xFFFFFFFFu);
    terms.push_back(Term{first == second ? Monomial{{first, 2}} : Monomial{{first, 1}, {second, 1}}, c});
  }
  const std::size_t higher_begin = terms.size();
  for (auto& [m, c] : higher) terms.push_back(Term{m, c});
  std::sort(terms.begin() + static_cast<std::ptrdiff_t>(higher_begin), terms.end(),
            [](const Term& x, const Term& y) {
              const Monomial& a = x.monomial;
              const Monomial& b = y.monomial;
              for (std::size_t k = 0;; ++k) {
                if (k == a.size() || k == b.size()) return k == a.size() && k != b.size();
                if (a[k].id != b[k].id) return a[k].id < b[k].id;
                if (a[k].exponent != b[k].exponent) {
                  // The shorter run of the id ends first: that list goes on
                  // with a larger id, or ends and so comes first.
                  const bool a_shorter = a[k].exponent < b[k].exponent;
                  const bool shorter_ends = a_shorter ? k + 1 == a.size() : k + 1 == b.size();
                  return a_shorter == shorter_ends;
                }
              }
            });
  offset_ = offset;
  terms_ = std::move(terms);
  quadratic_present_ = quadratic_present;
  higher_order_present_ = higher_present;
  return true;
}

void CollectedProduct::scale(double x) {
  offset_ *= x;
  if (x == 0.0) {
    terms_.clear();
    return;
  }
  for (Term& t : terms_) t.coefficient *= x;
}

Expression CollectedProduct::to_expression(const ArcEnv& env) const {
  Expression e(env);
  e.set_offset(offset_);
  if (quadratic_present_) e.make_quadratic_present();
  if (higher_order_present_) e.make_higher_order_present();
  std::vector<VarId> ids;
  for (const Term& t : terms_) {
    ids.clear();
    for (const Power& p : t.monomial) ids.insert(ids.end(), p.exponent, p.id);
    if (ids.size() >= 3) {
      e.add_higher_order(ids, t.coefficient);
      continue;
    }
    // A sum that came to 0.0 stays stored, as it does in the core's product.
    const double c = t.coefficient == 0.0 ? 1.0 : t.coefficient;
    for (const double part : {c, t.coefficient == 0.0 ? -1.0 : 0.0}) {
      if (part == 0.0) continue;
      if (ids.size() == 1) {
        e.add_linear(ids[0], part);
      } else {
        e.add_quadratic(ids[0], ids[1], part);
      }
    }
  }
  return e;
}

}  // namespace qvm::translate::lp
