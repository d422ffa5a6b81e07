#include "transform/pass_manager.hpp"

#include <variant>

#include "util/interrupt.hpp"
#include "util/overloaded.hpp"

namespace qvm {

namespace {

// The plan the pass chooses, run as a nested list (its record one level
// below `nesting`, the level of the record the entry goes into).
PassEntry run_control_flow(const ControlFlowPass& pass, Model& model, PassContext& context, int nesting) {
  ControlFlowPlan chosen = pass.plan(model, context);
  TransformationRecord nested = PassManager::run_steps(model, chosen.steps, context, nesting + 1);
  return PassEntry{
      PassEntry::ControlFlow{std::string(pass.name()), std::move(chosen.name), std::move(nested)}};
}

}  // namespace

TransformationRecord PassManager::run_steps(Model& model, std::span<const PassListElement> steps,
                                            PassContext& context, int nesting) {
  TransformationRecord record;
  record.entries.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Between passes: the run's model and context are its own, dropped as
    // an interruption unwinds.
    poll_interrupt(kPassRunUnits);
    // Refused before it runs: an element whose records would nest deeper
    // than the reader accepts. The nested runs below check their own
    // elements, which also bounds the plans that are only known at run time.
    check_nesting(steps[i].name(), nesting + steps[i].nesting());
    PassEntry entry = std::visit(
        Overloaded{
            [&](const std::shared_ptr<const TransformationPass>& p) { return p->run(model, context); },
            [&](const std::shared_ptr<const AnalysisPass>& p) { return p->run(model, context); },
            [&](const std::shared_ptr<const MetaAnalysisPass>& p) {
              return p->run(steps.subspan(i), context);
            },
            [&](const std::shared_ptr<const ControlFlowPass>& p) {
              return run_control_flow(*p, model, context, nesting);
            },
            [&](const std::shared_ptr<const CompositePass>& p) { return p->run(model, context); },
            [&](const std::shared_ptr<const Pipeline>& p) {
              TransformationRecord nested = run_steps(model, p->steps, context, nesting + 1);
              return PassEntry{PassEntry::Pipeline{p->name, std::move(nested)}};
            },
        },
        steps[i].handle());
    record.entries.push_back(std::move(entry));
  }
  return record;
}

TransformationOutput PassManager::run(const Model& model) const { return run_on_copy(model.deep_clone()); }

TransformationOutput PassManager::run_on_copy(Model working) const {
  SatisfiedSet satisfied;
  check_requirements(passes_, satisfied);
  PassContext context;
  TransformationRecord record = run_steps(working, passes_, context);
  return TransformationOutput{std::move(working), std::move(record), std::move(context)};
}

std::string PassManager::render() const { return "PassManager\n" + render_steps(passes_, 0); }

}  // namespace qvm
