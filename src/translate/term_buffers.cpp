/*
 * Reduces each product read from the text to a constant, a one-variable term, a pair or a
 * higher-order term; the first three wait in these buffers and reach the expression together at
 * flush, while higher-order terms go to it at once.
 */
#include "translate/term_buffers.hpp"

namespace qvm::translate {

void TermBuffers::add_product(std::span<const detail::FactorInfo> factors, double coefficient,
                              Expression& total) {
  const ProductTerm term = detail::reduce_factors(factors, coefficient);
  switch (term.kind) {
    case ProductTerm::Kind::Constant:
      offset += term.coefficient;
      break;
    case ProductTerm::Kind::Linear:
      linear.push_back(OneVarTerm{term.first, term.coefficient});
      break;
    case ProductTerm::Kind::Quadratic:
      // A pair with coefficient 0.0 is dropped here; a linear term is kept even at zero.
      if (term.coefficient != 0.0) quadratic.push_back(PairTerm{term.first, term.second, term.coefficient});
      break;
    case ProductTerm::Kind::HigherOrder:
      if (term.coefficient != 0.0) total.add_term(term);
      break;
  }
}

void TermBuffers::flush(Expression& total) {
  total.add_linear_terms(linear);
  if (!quadratic.empty()) total.add_quadratic_terms(quadratic);
  total.add_offset(offset);
  linear.clear();
  quadratic.clear();
  offset = 0.0;
}

}  // namespace qvm::translate
