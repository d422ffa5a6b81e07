/*
 * Builds the two built-in pipelines as shared, immutable Pipeline objects made from fresh pass
 * elements. Both first check that the model uses only Binary, Spin and Integer variables, then
 * rewrite spins as binaries with the prefix "b" before integer-to-binary. The constrained pipeline
 * also limits constraints to degree 1 and places each analysis before the pass that follows it,
 * ending with max-bias just before the penalty pass that requires it.
 */
#include "transform/passes/builtin_pipelines.hpp"

#include <string>
#include <utility>
#include <vector>

#include "transform/passes/builtin_passes.hpp"

namespace qvm {
namespace {

ModelSpecs binary_spin_integer_specs() {
  VtypeSet vtypes;
  vtypes.insert(Vtype::Binary);
  vtypes.insert(Vtype::Spin);
  vtypes.insert(Vtype::Integer);
  ModelSpecs specs;
  specs.vtypes = vtypes;
  return specs;
}

std::shared_ptr<const Pipeline> pipeline(std::string_view name, PassList steps) {
  return std::make_shared<const Pipeline>(Pipeline{std::string(name), std::move(steps)});
}

}  // namespace

std::shared_ptr<const Pipeline> to_binary_minimization_pipeline() {
  return pipeline(kToBinaryMinimizationName,
                  {
                      PassListElement::make<CheckModelSpecsAnalysis>(binary_spin_integer_specs()),
                      PassListElement::make<ChangeSensePass>(Sense::Min),
                      PassListElement::make<BinarySpinPass>(Vtype::Binary, std::string("b")),
                      PassListElement::make<IntegerToBinaryPass>(),
                  });
}

std::shared_ptr<const Pipeline> constrained_to_unconstrained_pipeline(double penalty_scaling) {
  ModelSpecs specs = binary_spin_integer_specs();
  // Adds a limit on constraint degree on top of the shared vtype set.
  specs.max_constraint_degree = 1;
  return pipeline(kConstrainedToUnconstrainedName,
                  {
                      PassListElement::make<CheckModelSpecsAnalysis>(std::move(specs)),
                      PassListElement::make<BinarySpinPass>(Vtype::Binary, std::string("b")),
                      PassListElement::make<ChangeSensePass>(Sense::Min),
                      PassListElement::make<SpecsAnalysis>(),
                      PassListElement::make<GeToLeConstraintsPass>(),
                      PassListElement::make<MinValueForConstraintAnalysis>(),
                      PassListElement::make<LeToEqConstraintsPass>(),
                      PassListElement::make<IntegerToBinaryPass>(),
                      PassListElement::make<MaxBiasAnalysis>(),
                      PassListElement::make<EqualityConstraintsToQuadraticPenaltyPass>(penalty_scaling),
                  });
}

}  // namespace qvm
