/*
 * Keeps the backward steps in a table keyed by pass id, guarded by a mutex. It walks a
 * transformation record in reverse to map a solution back. The constructor fills the table from
 * builtin_passes.def, and shared() hands out one instance for the process that is never freed.
 * backward clears the evaluation data first. Then, for each entry from last to first, it either
 * applies the registered step or recurses into a nested record, and each recursion clears the data
 * again.
 */
#include "transform/backward_registry.hpp"

#include <utility>
#include <vector>

#include "core/solution.hpp"
#include "transform/passes/builtin_passes.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {

namespace {

// What the solution says about the transformed model does not describe the
// model it is mapped back to: its objective values become the raw energies
// of the samples, and the evaluation flags go.
void reset_evaluation(Solution& solution) {
  // Raw energies are replaced only when objective values exist; otherwise the current raw energies
  // stay as they are.
  if (solution.obj_values().has_value()) {
    std::optional<std::vector<double>> values = solution.obj_values();
    solution.set_obj_values(std::nullopt);
    solution.set_raw_energies(std::move(values));
  }
  solution.set_feasible(std::nullopt);
  solution.set_constraints({});
  solution.set_variable_bounds({});
}

}  // namespace

BackwardRegistry::BackwardRegistry() {
// The macro expands once per line of the .def file and inserts each built-in's backward_erased
// under its id. A repeated id keeps the last one inserted.
#define QVM_BUILTIN_TRANSFORMATION(Type, Id) insert(std::string(Id), &Type::backward_erased);
#include "transform/passes/builtin_passes.def"
}

BackwardRegistry& BackwardRegistry::shared() {
  // Allocated once and never deleted, so no destructor runs at exit. A function-local static is
  // initialised only once, even when several threads call it first at the same time.
  static BackwardRegistry* instance = new BackwardRegistry();
  return *instance;
}

void BackwardRegistry::insert(std::string pass_id, BackwardFn step) {
  std::lock_guard lock(mutex_);
  steps_.insert_or_assign(std::move(pass_id), std::move(step));
}

std::optional<BackwardFn> BackwardRegistry::find(std::string_view pass_id) const {
  std::lock_guard lock(mutex_);
  auto found = steps_.find(pass_id);
  if (found == steps_.end()) return std::nullopt;
  // The function is returned as a copy, so the lock is released before the caller runs the step.
  return found->second;
}

bool BackwardRegistry::contains(std::string_view pass_id) const {
  std::lock_guard lock(mutex_);
  return steps_.find(pass_id) != steps_.end();
}

BackwardFn BackwardRegistry::registered_step(const std::string& pass_id) const {
  std::optional<BackwardFn> step = find(pass_id);
  if (!step) throw TranspilerError::unregistered_backward_pass(pass_id).into_model_error();
  return std::move(*step);
}

Solution BackwardRegistry::backward(const TransformationRecord& record, Solution solution) const {
  reset_evaluation(solution);
  // Entries are undone from last to first, because the last pass applied must be undone before the
  // ones it ran after.
  for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
    const PassEntry::Value& entry = it->value;
    if (const auto* transform = std::get_if<PassEntry::Transform>(&entry)) {
      solution = registered_step(transform->pass_id)(transform->artifact, std::move(solution));
    } else if (const auto* composite = std::get_if<PassEntry::Composite>(&entry)) {
      solution = registered_step(composite->pass_id)(composite->artifact, std::move(solution));
    } else if (const auto* pipeline = std::get_if<PassEntry::Pipeline>(&entry)) {
      solution = backward(pipeline->record, std::move(solution));
    } else if (const auto* control = std::get_if<PassEntry::ControlFlow>(&entry)) {
      solution = backward(control->record, std::move(solution));
    }
    // Analysis and MetaAnalysis entries changed nothing to undo.
  }
  return solution;
}

}  // namespace qvm
