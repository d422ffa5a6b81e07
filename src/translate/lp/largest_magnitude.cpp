/*
 * Folds the offset and every coefficient of an expression into one LargestMagnitude; a NaN
 * anywhere makes the result NaN.
 */
#include "translate/lp/largest_magnitude.hpp"

namespace qvm::translate::lp {

double largest_magnitude(const Expression& e) {
  LargestMagnitude largest;
  largest.take(e.offset());
  for (const OneVarTerm& t : e.linear().terms()) largest.take(t.bias);
  // Missing quadratic or higher-order parts add nothing.
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double c) { largest.take(c); });
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) largest.take(value);
  }
  return largest.value();
}

}  // namespace qvm::translate::lp
