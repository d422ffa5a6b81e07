/*
 * Fills the backward registry with the erased backward step of each built-in transformation pass.
 * Each entry is keyed by the same id string that the pass uses to tag its artifact, so a recorded
 * step can be undone by looking up its id.
 */
#include "transform/passes/builtin_backward_steps.hpp"

#include <string>

#include "transform/backward_registry.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "transform/passes/ge_to_le_constraints.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq_constraints.hpp"
#include "transform/passes/reduce_inverted_binary.hpp"

namespace qvm {

void register_builtin_backward_steps() {
  // The keys are the same id constants that each pass's step and backward_erased use for the
  // artifact tag.
  BackwardRegistry::insert(std::string(kBinarySpinId), &BinarySpinPass::backward_erased);
  BackwardRegistry::insert(std::string(kChangeSenseId), &ChangeSensePass::backward_erased);
  BackwardRegistry::insert(std::string(kQuadraticPenaltyId),
                           &EqualityConstraintsToQuadraticPenaltyPass::backward_erased);
  BackwardRegistry::insert(std::string(kGeToLeId), &GeToLeConstraintsPass::backward_erased);
  BackwardRegistry::insert(std::string(kIntegerToBinaryId), &IntegerToBinaryPass::backward_erased);
  BackwardRegistry::insert(std::string(kLeToEqId), &LeToEqConstraintsPass::backward_erased);
  BackwardRegistry::insert(std::string(kReduceInvertedBinaryId), &ReduceInvertedBinaryPass::backward_erased);
}

}  // namespace qvm
