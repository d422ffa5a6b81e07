// One product of an LP expression, multiplied out as it is read: its
// numbers, variables and parenthesised sums, factor by factor.
#pragma once

#include <optional>
#include <vector>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "translate/lp/collected_product.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/term_buffers.hpp"

namespace qvm::translate::lp {

// The largest collected product, counted as the number of its terms times
// one more than their most factors. A product that grows past it (or past
// the size of what it was read from, when that is larger) fails, so that
// the work of a product stays within its groups times this size; so does
// one whose steps of several terms on both sides form more than 32 times
// this many pairs of terms.
inline constexpr double kMaxExpansionSize = 1e6;

// A product read factor by factor, as the core multiplies: numbers,
// variables and groups of one term gather into a first term until a group
// of several terms comes; that group and every factor after it multiply
// the product collected so far (like terms merged after each, the product
// rules applied), by the core itself while one side of each step is a
// single term, then as a CollectedProduct.
class LpProduct {
 public:
  LpProduct(const TermContext& context, double sign) : context_(context), coefficient_(sign) {}

  void multiply_number(double n);
  void multiply_symbol(std::uint32_t symbol);
  void multiply_group(Expression&& group);

  // Adds the product to `total` (terms of at most two variables gathered in
  // `buffers`, in the order of the products). Throws ModelError::Translation
  // "product of parenthesised groups too large" when the collected product
  // passed the limit.
  void add_to(TermBuffers& buffers, Expression& total);

 private:
  // The collected product times the pending factor, which starts over.
  void apply_pending();
  void multiply_collected(const Expression& factor);

  const TermContext& context_;
  // Once a product is collected, numbers, variables and groups of one term
  // multiply it at once, in turn as the core would, while their work stays
  // within a few times the limit; after that they gather into the pending
  // factor (a collected product times endless numbers stays cheap).
  bool in_turn();
  void scale_collected(double n);

  double coefficient_;
  std::vector<detail::FactorInfo> factors_;
  std::optional<Expression> collected_;
  std::optional<CollectedProduct> multiplied_;  // in place of collected_
  bool zero_ = false;  // a group without terms: the product adds nothing
  // Past the limit: refused once the product is read (a later group's own
  // error comes first, and a later group without terms still makes it 0).
  bool too_large_ = false;
  // The size of what the product was read from, so far: its groups and
  // variables.
  double read_size_ = 0.0;
  double work_in_turn_ = 0.0;
  double pairs_formed_ = 0.0;  // by steps of several terms on both sides
};

}  // namespace qvm::translate::lp
