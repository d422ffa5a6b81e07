#include "transform/backward_registry.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "transform/transpiler_error.hpp"

namespace qvm {

namespace {

struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string, BackwardFn, IdHash, std::equal_to<>> steps;
};

// Created on first use, never destroyed: a walk may run while the process
// shuts down static objects.
Table& table() {
  static Table* instance = new Table();
  return *instance;
}

// What the solution says about the transformed model does not describe the
// model it is mapped back to: its objective values become the raw energies
// of the samples, and the evaluation flags go.
void reset_evaluation(Solution& solution) {
  if (solution.obj_values().has_value()) {
    std::optional<std::vector<double>> values = solution.obj_values();
    solution.set_obj_values(std::nullopt);
    solution.set_raw_energies(std::move(values));
  }
  solution.set_feasible(std::nullopt);
  solution.set_constraints({});
  solution.set_variable_bounds({});
}

BackwardFn registered_step(const std::string& pass_id) {
  std::optional<BackwardFn> step = BackwardRegistry::find(pass_id);
  if (!step) throw TranspilerError::unregistered_backward_pass(pass_id).into_model_error();
  return std::move(*step);
}

}  // namespace

void BackwardRegistry::insert(std::string pass_id, BackwardFn step) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.steps.insert_or_assign(std::move(pass_id), std::move(step));
}

std::optional<BackwardFn> BackwardRegistry::find(std::string_view pass_id) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto found = t.steps.find(pass_id);
  if (found == t.steps.end()) return std::nullopt;
  return found->second;
}

bool BackwardRegistry::contains(std::string_view pass_id) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.steps.find(pass_id) != t.steps.end();
}

Solution BackwardRegistry::backward(const TransformationRecord& record, Solution solution) {
  reset_evaluation(solution);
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
