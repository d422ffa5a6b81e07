// The native control-flow pass: a condition on the model and the context
// chooses which of two pass lists runs next.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transform/pass.hpp"

namespace qvm {

// The test of an if-else pass. Failures are thrown as ModelError.
class IfElseCondition {
 public:
  virtual ~IfElseCondition() = default;
  virtual bool evaluate(const Model& model, const PassContext& context) const = 0;
};

class IfElsePass final : public ControlFlowPass {
 public:
  // A new pass; one built without a name takes the next default name
  // "if-else-{n}" (n counts the unnamed passes of the process from 0).
  // Branches that would nest records too deep are refused (the
  // NestingTooDeep error naming the pass, or the default name it would
  // take) before a number is taken: a refused pass leaves the count as it
  // was.
  static std::shared_ptr<const IfElsePass> create(std::optional<std::string> name,
                                                  std::shared_ptr<const IfElseCondition> condition,
                                                  PassList then, PassList otherwise);

  // The requires, invalidates and provides lists are the sorted unions over
  // the then-steps and the otherwise-steps. Branches that would nest records
  // deeper than kMaxRecordNesting are refused (the NestingTooDeep error).
  IfElsePass(std::string name, std::shared_ptr<const IfElseCondition> condition, PassList then,
             PassList otherwise);

  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  std::span<const std::string> provides() const override { return provides_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  // The two-column tree of both branches.
  std::string display() const override { return render(); }
  // One more than the deepest step of either branch.
  int nesting() const override { return nesting_; }
  // The nesting of an if-else pass with these branches (to refuse one
  // before it is built).
  static int nesting_of(std::span<const PassListElement> then,
                        std::span<const PassListElement> otherwise) noexcept;

  // "{name}-then" with the then-steps when the condition holds, else
  // "{name}-else" with the otherwise-steps; a failing condition is thrown
  // unchanged.
  ControlFlowPlan plan(const Model& model, const PassContext& context) const override;

  std::string render() const;

  const PassList& then_steps() const noexcept { return then_; }
  const PassList& otherwise_steps() const noexcept { return otherwise_; }
  const std::shared_ptr<const IfElseCondition>& condition() const noexcept { return condition_; }

 private:
  std::string name_;
  std::shared_ptr<const IfElseCondition> condition_;
  PassList then_;
  PassList otherwise_;
  std::vector<std::string> requires_;
  std::vector<std::string> invalidates_;
  std::vector<std::string> provides_;
  int nesting_ = 1;
};

}  // namespace qvm
