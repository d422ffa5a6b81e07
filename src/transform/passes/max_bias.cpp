/*
 * Finds the largest absolute coefficient among the objective's linear, quadratic and higher-order
 * terms, starting from 0.0, and step stores that value in the context under the analysis id.
 */
#include "transform/passes/max_bias.hpp"

#include <cmath>
#include <string>

#include "core/model.hpp"

namespace qvm {
namespace {

// NaN compares false, so it never raises the maximum.
void take(double& best, double coefficient) {
  // For -3.0 and 2.5 the result is 3.0: the sign is dropped before comparing, so the result is
  // never negative.
  const double a = std::fabs(coefficient);
  if (a > best) best = a;
}

}  // namespace

void MaxBiasAnalysis::step(const Model& model, const PassContext&, PassContext& context) const {
  context.insert(std::string(kMaxBiasId), compute(model));
}

MaxBias MaxBiasAnalysis::compute(const Model& model) {
  const Expression& e = model.objective();
  double best = 0.0;
  for (const OneVarTerm& t : e.linear().terms()) take(best, t.bias);
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double c) { take(best, c); });
  if (e.higher_order()) {
    for (const auto& [key, c] : e.higher_order()->entries()) take(best, c);
  }
  return MaxBias{best};
}

}  // namespace qvm
