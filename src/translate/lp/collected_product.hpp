// A product of LP groups while it is multiplied out: the terms that the
// core's multiplication stores, each kept as its variables and their powers
// rather than as a list of every factor, so that a term of a high power
// costs what its distinct variables cost.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/expression.hpp"

namespace qvm::translate::lp {

class CollectedProduct {
 public:
  // The stored terms of `e` (zeros included), in its stored order.
  explicit CollectedProduct(const Expression& e);

  // This times `other`, term for term as Expression::mul_assign forms and
  // adds them (the same sums in the same order, the same terms kept), under
  // the product rules of `id_vtypes` (a new environment: no inversion
  // partners). False, with this unchanged, once the product's terms times
  // one more than their most factors pass `limit`.
  bool multiply(const CollectedProduct& other, std::span<const Vtype> id_vtypes, double limit);

  // The stored terms, the constant not counted.
  double num_terms() const { return static_cast<double>(terms_.size()); }

  // As Expression::scale_assign.
  void scale(double x);

  // The expression the core's multiplication would have made.
  Expression to_expression(const ArcEnv& env) const;

 private:
  struct Power {
    VarId id;
    std::uint32_t exponent;
    bool operator==(const Power&) const = default;
  };
  using Monomial = std::vector<Power>;  // ascending ids
  struct Term {
    Monomial monomial;
    double coefficient;
  };

  CollectedProduct() = default;

  double offset_ = 0.0;
  // Linear, then quadratic, then higher-order terms, each part in the
  // order the expression stores it.
  std::vector<Term> terms_;
  bool quadratic_present_ = false;
  bool higher_order_present_ = false;
};

}  // namespace qvm::translate::lp
