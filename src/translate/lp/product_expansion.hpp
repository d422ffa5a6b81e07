// One product of an LP expression, multiplied out as it is read: its
// numbers, variables and parenthesised sums, factor by factor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "translate/lp/collected_product.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/term_buffers.hpp"

namespace qvm::translate::lp {

// The limits of a product, which guard against a short text whose product
// cannot be held or would take hours to form: a collected product of more
// terms than this fails, and so does one whose steps form more than
// kMaxPairsFormed pairs of terms in all (a minute or so of work).
inline constexpr double kMaxCollectedTerms = 67108864.0;  // 2^26
inline constexpr double kMaxPairsFormed = 1073741824.0;   // 2^30

// The limit of the pairs a product's steps form: kMaxPairsFormed, or what an
// AssumedPairLimit sets.
double max_pairs_formed() noexcept;

// While it lives, the guard takes `pairs` (above 0) as the limit of the pairs
// a product's steps form, in place of kMaxPairsFormed: lets tests reach the
// refusal without forming a billion pairs.
class AssumedPairLimit {
 public:
  explicit AssumedPairLimit(std::uint64_t pairs);
  AssumedPairLimit(const AssumedPairLimit&) = delete;
  AssumedPairLimit& operator=(const AssumedPairLimit&) = delete;
  ~AssumedPairLimit();

 private:
  std::uint64_t previous_;
};

// The work done in turn on a collected product, against the limits of the
// kinds of factors.
class WorkInTurn {
 public:
  void add(double work) { done_ += work; }
  bool within(double limit) const { return done_ <= limit; }

 private:
  double done_ = 0.0;
};

// A product read factor by factor, as the core multiplies: numbers,
// variables and groups of one term gather into a first term until a group
// of several terms comes; that group and every factor after it multiply
// the product collected so far (like terms merged after each, the product
// rules applied), by the core itself while one side of each step is a
// single term and the step is small, then as a CollectedProduct.
//
// Once a coefficient of the product or of its next factor is not finite,
// every factor is a step of its own, as the core takes it: 0.0 times such
// a coefficient is NaN, so the terms a shortcut would skip are kept.
// (Variables in a row still multiply at once once the work in turn is
// spent: each in turn forms the same terms.)
class LpProduct {
 public:
  LpProduct(const TermContext& context, double sign) : context_(context), coefficient_(sign) {}

  void multiply_number(double n);
  void multiply_symbol(std::uint32_t symbol);
  // The variable times itself, as the core multiplies by its square.
  void multiply_square(std::uint32_t symbol);
  void multiply_group(Expression&& group);

  // Adds the product to `total` (terms of at most two variables gathered in
  // `buffers`, in the order of the products). Throws ModelError::Translation
  // "product of parenthesised groups too large" when the collected product
  // passed a limit.
  void add_to(TermBuffers& buffers, Expression& total);

 private:
  bool collected() const { return collected_ || multiplied_; }
  // The collected product times the pending factor, which starts over.
  void apply_pending();
  // The first term, made of the factors so far, becomes the collected
  // product.
  void collect_first_term();
  // From here on each factor is its own step: the product so far is
  // collected as it stands.
  void take_each_step();
  void multiply_collected(const Expression& factor);
  // Counts the pairs of a step of the core's own product taken once each
  // factor is a step of its own; false once they pass the limit.
  bool count_each_step(const Expression& factor);
  void multiply_variables(std::span<const detail::FactorInfo> variables);
  void multiply_as_collected_product(const Expression& factor, CollectedProduct::Factor kind);
  void switch_to_collected_product();
  void set_largest(const Expression& e);

  // The stored terms of the collected product (its constant if not 0.0).
  double num_terms() const;
  // The work of a step of the collected product: its terms and their
  // factors.
  double step_work() const;
  void scale_collected(double n);
  // Scales the collected product so that each finite coefficient and its
  // constant become 0.0 (with the sign of coefficient_), the terms staying
  // stored: numbers other than 0 whose product came to 0.0.
  void scale_to_stored_zero();
  // Whether coefficient_ came to 0.0 from numbers other than 0, with no
  // step since that leaves out the terms of 0.0: the first term, or the
  // collected product, keeps its terms with the coefficient 0.0.
  bool holds_stored_zero() const { return coefficient_ == 0.0 && !emptied_; }
  // Whether a coefficient of the product, with the pending number and then
  // a factor of largest magnitude `factor`, may be infinite or NaN.
  bool may_hold_non_finite(double factor = 1.0) const;

  const TermContext& context_;
  double coefficient_;
  // A factor 0.0, or a variable or group of one term while coefficient_ was
  // 0.0 (which the core's step leaves out), left no term to coefficient_.
  bool emptied_ = false;
  std::vector<detail::FactorInfo> factors_;
  std::optional<Expression> collected_;
  std::optional<CollectedProduct> multiplied_;  // in place of collected_
  // The largest magnitude in the collected product (NaN when one is NaN).
  double largest_ = 0.0;
  bool zero_ = false;       // a group without terms: the product is 0.0
  bool each_step_ = false;  // see take_each_step()
  // Past a limit: refused once the product is read (a later group's own
  // error comes first, and a later group without terms still makes it 0).
  bool too_large_ = false;
  // Once a product is collected, each factor that multiplies it at once,
  // in turn as the core would, adds the work of a step. Variables and
  // groups of one term do so while that work stays within a few million
  // terms and factors, then gather into the pending factor (a collected
  // product times endless variables stays cheap). Numbers scale it one at a
  // time, each coefficient as the core scales it, for much longer (a
  // fraction of a second), then gather into the pending number.
  static constexpr double kFactorsInTurn = 4e6;
  // A variable's step reads every term and writes it anew with one more
  // factor: twice the work of a step.
  static constexpr double kVariableStepWeight = 2.0;
  static constexpr double kNumbersInTurn = 134217728.0;  // 2^27
  WorkInTurn work_in_turn_;
  // By the steps of a CollectedProduct, and by the core's steps once each
  // factor is a step of its own (no gathering bounds those), against the
  // limit read once for the product.
  double pairs_formed_ = 0.0;
  double max_pairs_ = max_pairs_formed();
};

}  // namespace qvm::translate::lp
