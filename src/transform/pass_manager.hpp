// The pass manager: the requirement check over a pass list, the run loop
// that executes it and writes the transformation record, and a manager
// object that owns a pass list and runs it on a copy of a model.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "transform/pass.hpp"
#include "transform/pass_context.hpp"
#include "transform/record.hpp"

namespace qvm {

// What a run hands back: the transformed model, the record and the context.
struct TransformationOutput {
  Model model;
  TransformationRecord record;
  PassContext context;
};

class PassManager {
 public:
  PassManager() = default;
  explicit PassManager(PassList passes) : passes_(std::move(passes)) {}

  const PassList& passes() const noexcept { return passes_; }
  void add(PassListElement pass) { passes_.push_back(std::move(pass)); }

  // Checks, without running anything, that every name a pass requires is
  // made available by an earlier pass. Updates `satisfied` as it walks (also
  // before a failure); throws the RequirementNotSatisfied error, as
  // ModelError::Compilation, at the first missing name.
  static void check_requirements(std::span<const PassListElement> steps, SatisfiedSet& satisfied);

  // Runs the steps in order on the one model and context of the run and
  // returns the record of this list. A control-flow pass's plan runs here
  // too, as a nested list. The first failure is thrown unchanged; no partial
  // record is returned, while what the passes before it did to the model
  // and the context stays done.
  //
  // `nesting` is the level of this list's record (0 for the run's own). An
  // element whose nested records would lie deeper than kMaxRecordNesting
  // fails with the NestingTooDeep error naming it, before it runs; so every
  // record a run writes reads back, and the run never recurses further.
  static TransformationRecord run_steps(Model& model, std::span<const PassListElement> steps,
                                        PassContext& context, int nesting = 0);

  // A run: deep-copies the model onto a copy of its environment (the
  // caller's model and environment stay unchanged), then run_on_copy.
  TransformationOutput run(const Model& model) const;

  // A run on a model the run owns (a copy nobody else reaches): checks the
  // requirements with an empty set, then runs the passes with a new
  // context; the model is rewritten in place and handed back in the output.
  TransformationOutput run_on_copy(Model working) const;

  // "PassManager\n" followed by the passes rendered at indent 0.
  std::string render() const;

 private:
  PassList passes_;
};

}  // namespace qvm
