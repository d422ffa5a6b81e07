#include "transform/passes/builtin_pipelines.hpp"

#include <string>
#include <utility>
#include <vector>

#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/check_model_specs.hpp"
#include "transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "transform/passes/ge_to_le_constraints.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq_constraints.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs_analysis.hpp"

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

std::shared_ptr<const Pipeline> pipeline(std::string_view name, std::vector<Pass> steps) {
  return std::make_shared<const Pipeline>(Pipeline{std::string(name), std::move(steps)});
}

}  // namespace

std::shared_ptr<const Pipeline> to_binary_minimization_pipeline() {
  return pipeline(kToBinaryMinimizationName,
                  {
                      Pass::make<CheckModelSpecsAnalysis>(binary_spin_integer_specs()),
                      Pass::make<ChangeSensePass>(Sense::Min),
                      Pass::make<BinarySpinPass>(Vtype::Binary, std::string("b")),
                      Pass::make<IntegerToBinaryPass>(),
                  });
}

std::shared_ptr<const Pipeline> constrained_to_unconstrained_pipeline(double penalty_scaling) {
  ModelSpecs specs = binary_spin_integer_specs();
  specs.max_constraint_degree = 1;
  return pipeline(kConstrainedToUnconstrainedName,
                  {
                      Pass::make<CheckModelSpecsAnalysis>(std::move(specs)),
                      Pass::make<BinarySpinPass>(Vtype::Binary, std::string("b")),
                      Pass::make<ChangeSensePass>(Sense::Min),
                      Pass::make<SpecsAnalysis>(),
                      Pass::make<GeToLeConstraintsPass>(),
                      Pass::make<MinValueForConstraintAnalysis>(),
                      Pass::make<LeToEqConstraintsPass>(),
                      Pass::make<IntegerToBinaryPass>(),
                      Pass::make<MaxBiasAnalysis>(),
                      Pass::make<EqualityConstraintsToQuadraticPenaltyPass>(penalty_scaling),
                  });
}

}  // namespace qvm
