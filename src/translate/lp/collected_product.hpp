// A product of LP groups while it is multiplied out: the terms that the
// core's multiplication stores, each kept as its variables and their powers
// rather than as a list of every factor, so that a term of a high power
// costs what its distinct variables cost. The powers of all terms lie in
// one list, so that a term costs no allocation of its own.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/expression.hpp"

namespace qvm::translate::lp {

class CollectedProduct {
 public:
  // The stored terms of `e` (zeros included), in its stored order.
  explicit CollectedProduct(const Expression& e);

  // How this is multiplied by a factor.
  enum class Factor : std::uint8_t {
    // As Expression::mul_assign: every term of this times the factor's
    // constant, then times each of its terms.
    Sum,
    // As Expression::mul_assign_var by each variable of a product of
    // variables (coefficient 1.0): the factor's constant 0.0 forms no terms
    // (an infinite or NaN coefficient times it would be NaN). A constant
    // other than 0.0 (spins that cancel) multiplies as in a sum.
    Variables,
  };

  // This times `other`, term for term as the core forms and adds them (the
  // same sums in the same order, the same terms kept), under the product
  // rules of `id_vtypes` (a new environment: no inversion partners). False,
  // with this unchanged, once the product holds more than `max_terms`
  // terms. Polls for Ctrl-C while it forms its pairs (throws Interrupted)
  // and throws std::bad_alloc when the product grows past the memory the
  // system can still give.
  bool multiply(const CollectedProduct& other, Factor kind, std::span<const Vtype> id_vtypes, double max_terms);

  // Whether this times `other` (as a sum) holds more than `max_terms` terms
  // for certain, decided before it is formed: when no variable is in both,
  // every pair of terms forms a term of its own, unless its coefficient
  // comes to 0.0 (which their least coefficients tell).
  bool certainly_more_terms(const CollectedProduct& other, double max_terms, std::size_t num_ids) const;

  // The stored terms, the constant not counted.
  double num_terms() const { return static_cast<double>(terms_.size()); }
  // The powers of all terms (a term's distinct variables).
  double num_powers() const { return static_cast<double>(powers_.size()); }

  // The largest magnitude of the constant and the coefficients; NaN when
  // one is NaN.
  double largest_magnitude() const;

  // As Expression::scale_assign.
  void scale(double x);

  // The expression the core's multiplication would have made. Throws
  // std::bad_alloc when it cannot fit in the memory left.
  Expression to_expression(const ArcEnv& env) const;

 private:
  struct Power {
    VarId id;
    std::uint32_t exponent;
    bool operator==(const Power&) const = default;
  };
  // A term: its powers (ascending ids) in the list of powers, its factors
  // (the powers' exponents summed) and its coefficient.
  struct Term {
    std::size_t begin;
    std::uint32_t size;
    std::uint32_t factors;
    double coefficient;
  };
  class Forming;
  // Room kept from one step of a product to the next: the terms of the step
  // as they first appear, their hashes, the table that finds them, their
  // stored order, and the lists the step before left.
  struct Scratch {
    std::vector<Term> terms;
    std::vector<Power> powers;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> slots;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    std::vector<std::uint32_t> higher;
    std::vector<Term> spare_terms;
    std::vector<Power> spare_powers;
  };

  std::span<const Power> powers_of(const Term& t) const {
    return std::span<const Power>(powers_).subspan(t.begin, t.size);
  }
  void add_term(std::span<const Power> powers, double coefficient);

  double offset_ = 0.0;
  // Linear, then quadratic, then higher-order terms, each part in the
  // order the expression stores it.
  std::vector<Term> terms_;
  std::vector<Power> powers_;
  bool quadratic_present_ = false;
  bool higher_order_present_ = false;
  Scratch scratch_;
};

}  // namespace qvm::translate::lp
