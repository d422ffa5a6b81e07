// Sums of terms read from LP or MPS text, gathered in bulk and added to an
// expression once.
#pragma once

#include <span>
#include <vector>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "core/terms.hpp"

namespace qvm::translate {

struct TermBuffers {
  std::vector<OneVarTerm> linear;
  std::vector<PairTerm> quadratic;
  double offset = 0.0;

  // Reduces the product of the factors under the product rules and keeps
  // the result; a product of higher order goes to `total` at once.
  void add_product(std::span<const detail::FactorInfo> factors, double coefficient, Expression& total);

  // Adds everything gathered to `total` and empties the buffers, which
  // may then gather the terms that follow.
  void flush(Expression& total);
};

}  // namespace qvm::translate
