// The check-specs analysis: tests the model's shape against required
// specs and caches a marker when it passes.
#pragma once

#include <string_view>
#include <utility>

#include "core/model_specs.hpp"
#include "transform/pass.hpp"

namespace qvm {

class Model;

inline constexpr std::string_view kCheckSpecsName = "check-specs";
inline constexpr std::string_view kCheckSpecsId = "quorvelmodel::check-specs";

// The cached result: its presence means the check passed in this run.
struct CheckSpecsPassed {};

class CheckModelSpecsAnalysis final : public AnalysisPass {
 public:
  explicit CheckModelSpecsAnalysis(ModelSpecs required) : required_(std::move(required)) {}

  const ModelSpecs& required() const noexcept { return required_; }
  std::string_view name() const override { return kCheckSpecsName; }
  std::string_view id() const override { return kCheckSpecsId; }
  // check, then the marker under the id; a failed check stores nothing.
  void step(const Model& model, const PassContext& snapshot, PassContext& context) const override;

  // Throws ModelError::AnalysisPass ("check-specs") with one report line per
  // failed test, in the order sense, vtypes, constraint types, max degree,
  // max constraint degree, max num variables.
  static void check(const ModelSpecs& required, const Model& model);

 private:
  ModelSpecs required_;
};

}  // namespace qvm
