// Small configurable passes for the pass-framework tests. Each records its
// calls in a shared log and does what its body says.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "transform/if_else_pass.hpp"
#include "transform/pass.hpp"
#include "transform/pass_context.hpp"

namespace qvm::transform_test {

using Names = std::vector<std::string>;
using Log = std::shared_ptr<std::vector<std::string>>;

// Creates an empty shared log. Handing the same log to several fakes makes each of their step
// calls append the pass name to one vector, in call order, so a test can check the order of
// execution.
inline Log new_log() { return std::make_shared<std::vector<std::string>>(); }

// A transformation whose id is "test::" followed by its name; a pass named "a" has id "test::a".
// Requirements and invalidations are fixed lists given at construction, and a missing body selects
// the default step below.
class FakeTransformation final : public TransformationPass {
 public:
  using Body = std::function<ErasedArtifact(Model&, PassContext&)>;
  FakeTransformation(std::string name, Names required = {}, Names invalidates = {}, Body body = nullptr,
                     Log log = nullptr)
      : name_(std::move(name)),
        id_("test::" + name_),
        requires_(std::move(required)),
        invalidates_(std::move(invalidates)),
        body_(std::move(body)),
        log_(std::move(log)) {}

  std::string_view id() const override { return id_; }
  std::string_view name() const override { return name_; }
  // The span views the member vector, so it stays valid only while this pass object is alive.
  std::span<const std::string> requirements() const override { return requires_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  // The name is logged before the body runs, so the log records the call even if the body throws.
  ErasedArtifact step(Model& model, PassContext& context) const override {
    if (log_) log_->push_back(name_);
    if (body_) return body_(model, context);
    // Default result: an artifact tagged with this pass's id and the fixed payload {1, 2, 3}, so a
    // test can tell a default run from a body's result.
    return ErasedArtifact{id_, {1, 2, 3}};
  }

 private:
  std::string name_, id_;
  Names requires_, invalidates_;
  Body body_;
  Log log_;
};

// An analysis that reads the model and a snapshot of the context and writes only into the live
// context. It logs its name and runs the body in the same way as the transformation fake.
class FakeAnalysis final : public AnalysisPass {
 public:
  using Body = std::function<void(const Model&, const PassContext&, PassContext&)>;
  FakeAnalysis(std::string name, Names required = {}, Body body = nullptr, Log log = nullptr)
      : name_(std::move(name)),
        id_("test::" + name_),
        requires_(std::move(required)),
        body_(std::move(body)),
        log_(std::move(log)) {}

  std::string_view name() const override { return name_; }
  std::string_view id() const override { return id_; }
  std::span<const std::string> requirements() const override { return requires_; }
  void step(const Model& model, const PassContext& snapshot, PassContext& context) const override {
    if (log_) log_->push_back(name_);
    if (body_) return body_(model, snapshot, context);
    // With no body, the analysis stores its own name as a string under its id; for example, "b" is
    // stored under "test::b". A later pass or test can then look up that key to confirm the
    // analysis ran.
    context.insert(id_, std::string(name_));
  }

 private:
  std::string name_, id_;
  Names requires_;
  Body body_;
  Log log_;
};

// A meta-analysis that receives the list of pass elements and the context. It keeps no log, and
// with no body its step does nothing.
class FakeMeta final : public MetaAnalysisPass {
 public:
  using Body = std::function<void(std::span<const PassListElement>, PassContext&)>;
  FakeMeta(std::string name, Body body = nullptr)
      : name_(std::move(name)), id_("test::" + name_), body_(std::move(body)) {}

  std::string_view name() const override { return name_; }
  std::string_view id() const override { return id_; }
  void step(std::span<const PassListElement> steps, PassContext& context) const override {
    if (body_) body_(steps, context);
  }

 private:
  std::string name_, id_;
  Body body_;
};

// A control-flow pass with no id member. Unlike the other fakes, its body has no default, and plan
// always calls it, so every instance needs a callable body.
class FakeControlFlow final : public ControlFlowPass {
 public:
  using Body = std::function<ControlFlowPlan(const Model&, const PassContext&)>;
  FakeControlFlow(std::string name, Names required, Names provides, Names invalidates, Body body)
      : name_(std::move(name)),
        requires_(std::move(required)),
        provides_(std::move(provides)),
        invalidates_(std::move(invalidates)),
        body_(std::move(body)) {}

  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  std::span<const std::string> provides() const override { return provides_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  ControlFlowPlan plan(const Model& model, const PassContext& context) const override {
    return body_(model, context);
  }

 private:
  std::string name_;
  Names requires_, provides_, invalidates_;
  Body body_;
};

// The composite provides a key of the form "test::<name>-result". Its step receives both the
// snapshot and the live context.
class FakeComposite final : public CompositePass {
 public:
  using Body = std::function<ErasedArtifact(Model&, const PassContext&, PassContext&)>;
  FakeComposite(std::string name, Names required = {}, Names invalidates = {}, Body body = nullptr)
      : name_(std::move(name)),
        id_("test::" + name_),
        provides_("test::" + name_ + "-result"),
        requires_(std::move(required)),
        invalidates_(std::move(invalidates)),
        body_(std::move(body)) {}

  std::string_view id() const override { return id_; }
  std::string_view name() const override { return name_; }
  std::span<const std::string> requirements() const override { return requires_; }
  std::string_view provides() const override { return provides_; }
  std::span<const std::string> invalidates() const override { return invalidates_; }
  ErasedArtifact step(Model& model, const PassContext& snapshot, PassContext& context) const override {
    if (body_) return body_(model, snapshot, context);
    // Default step: stores 42 under the provided key and returns an artifact tagged with the id
    // and an empty payload.
    context.insert(provides_, 42);
    return ErasedArtifact{id_, {}};
  }

 private:
  std::string name_, id_, provides_;
  Names requires_, invalidates_;
  Body body_;
};

// A condition with a fixed answer, or one that fails.
class FixedCondition final : public IfElseCondition {
 public:
  explicit FixedCondition(bool answer) : answer_(answer) {}
  // Both arguments are ignored; the answer never changes after construction.
  bool evaluate(const Model&, const PassContext&) const override { return answer_; }

 private:
  bool answer_;
};

// Builds an element with no body and no log, so its step takes the default path and records
// nothing.
inline PassListElement transformation(std::string name, Names required = {}, Names invalidates = {}) {
  return PassListElement::make<FakeTransformation>(std::move(name), std::move(required),
                                                   std::move(invalidates));
}
inline PassListElement analysis(std::string name, Names required = {}) {
  return PassListElement::make<FakeAnalysis>(std::move(name), std::move(required));
}
inline PassListElement meta(std::string name) { return PassListElement::make<FakeMeta>(std::move(name)); }
inline PassListElement composite(std::string name, Names required = {}, Names invalidates = {}) {
  return PassListElement::make<FakeComposite>(std::move(name), std::move(required), std::move(invalidates));
}
inline PassListElement pipeline(std::string name, PassList steps) {
  // Wraps a named Pipeline of the given steps in a shared const object inside one element.
  return PassListElement(std::make_shared<const Pipeline>(Pipeline{std::move(name), std::move(steps)}));
}
// A control-flow pass with declared lists whose plan runs `steps` under `plan_name`.
inline PassListElement control_flow(std::string name, Names required, Names provides, Names invalidates,
                                    std::string plan_name = "plan", PassList steps = {}) {
  // The lambda captures plan_name and steps by value, so each call to plan returns a plan holding
  // its own copy of the same list.
  return PassListElement::make<FakeControlFlow>(
      std::move(name), std::move(required), std::move(provides), std::move(invalidates),
      [plan_name, steps](const Model&, const PassContext&) { return ControlFlowPlan{plan_name, steps}; });
}

}  // namespace qvm::transform_test
