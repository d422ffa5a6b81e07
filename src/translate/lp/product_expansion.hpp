// The expansion of one product of an LP expression: its numbers, variables
// and parenthesised sums multiplied out into terms.
#pragma once

#include <vector>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/term_buffers.hpp"

namespace qvm::translate::lp {

// One product as read: the product of its sign and numbers, its variable
// factors and its parenthesised groups (each already read into a sum).
struct LpProduct {
  double coefficient = 1.0;
  std::vector<detail::FactorInfo> factors;
  std::vector<Expression> groups;
};

// The largest expansion of a product, counted as the number of terms it
// forms times one more than their most factors: a product of sums with
// more fails before it is expanded, so that the work of a product stays
// proportional to the terms it produces.
inline constexpr double kMaxExpansionSize = 1e6;

// Adds the product, multiplied out under the product rules, to `total`
// (terms of at most two variables gathered in `buffers`). A group without
// terms makes the product add nothing; a group of one term is a factor; a
// product of several sums, or of a sum and a variable, is expanded term by
// term, or throws ModelError::Translation "product of parenthesised groups
// too large" when its expansion would pass kMaxExpansionSize.
void add_expanded_product(LpProduct& product, const TermContext& context, TermBuffers& buffers, Expression& total);

}  // namespace qvm::translate::lp
