// The requirement check: a walk over the declared lists of a pass list that
// runs nothing and reads no context.
#include <variant>

#include "transform/pass_manager.hpp"
#include "transform/transpiler_error.hpp"
#include "util/interrupt.hpp"
#include "util/overloaded.hpp"

namespace qvm {

namespace {

// Every required name must already be satisfied; the first missing one ends
// the check. Tested before the pass adds anything, so a pass never meets its
// own requirement.
void expect_satisfied(std::string_view pass_name, std::span<const std::string> required,
                      const SatisfiedSet& satisfied) {
  for (const auto& name : required) {
    if (!satisfied.contains(name)) {
      throw TranspilerError::requirement_not_satisfied(std::string(pass_name), name).into_model_error();
    }
  }
}

void remove_all(std::span<const std::string> names, SatisfiedSet& satisfied) {
  for (const auto& name : names) satisfied.erase(name);
}

void mark_satisfied(std::string_view name, SatisfiedSet& satisfied) { satisfied.emplace(name); }

}  // namespace

void PassManager::check_requirements(std::span<const PassListElement> steps, SatisfiedSet& satisfied) {
  for (const PassListElement& element : steps) {
    poll_interrupt(kPassElementUnits);  // a shared pipeline may expand hugely
    std::visit(Overloaded{
                   [&](const std::shared_ptr<const TransformationPass>& p) {
                     expect_satisfied(p->name(), p->requirements(), satisfied);
                     remove_all(p->invalidates(), satisfied);
                     mark_satisfied(p->name(), satisfied);
                   },
                   [&](const std::shared_ptr<const AnalysisPass>& p) {
                     expect_satisfied(p->name(), p->requirements(), satisfied);
                     mark_satisfied(p->name(), satisfied);
                     mark_satisfied(p->id(), satisfied);
                   },
                   [&](const std::shared_ptr<const MetaAnalysisPass>& p) {
                     mark_satisfied(p->name(), satisfied);
                     mark_satisfied(p->id(), satisfied);
                   },
                   [&](const std::shared_ptr<const ControlFlowPass>& p) {
                     expect_satisfied(p->name(), p->requirements(), satisfied);
                     remove_all(p->invalidates(), satisfied);
                     mark_satisfied(p->name(), satisfied);
                     for (const auto& name : p->provides()) mark_satisfied(name, satisfied);
                   },
                   [&](const std::shared_ptr<const CompositePass>& p) {
                     expect_satisfied(p->name(), p->requirements(), satisfied);
                     remove_all(p->invalidates(), satisfied);
                     mark_satisfied(p->name(), satisfied);
                     mark_satisfied(p->provides(), satisfied);
                   },
                   [&](const std::shared_ptr<const Pipeline>& p) { check_requirements(p->steps, satisfied); },
               },
               element.handle());
  }
}

}  // namespace qvm
