/*
 * Stores the model's current specs in the pass context under the specs analysis id.
 */
#include "transform/passes/specs_analysis.hpp"

#include <string>

#include "core/model.hpp"

namespace qvm {

void SpecsAnalysis::step(const Model& model, const PassContext&, PassContext& context) const {
  context.insert(std::string(kSpecsId), model.specs());
}

}  // namespace qvm
