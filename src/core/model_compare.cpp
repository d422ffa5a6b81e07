/*
 * Compares two models by content: environments, objectives, constraints and then senses, stopping
 * at the first part that differs.
 */
#include "core/model_compare.hpp"

#include "core/constraint_compare.hpp"
#include "core/model.hpp"

namespace qvm {

bool models_equal_contents(const Model& a, const Model& b) {
  return a.env().equal_contents(b.env()) && Expression::equal_contents(a.objective(), b.objective()) &&
         collections_equal(a.constraints(), b.constraints(), ConstraintMatch::Contents) &&
         a.sense() == b.sense();
}

}  // namespace qvm
