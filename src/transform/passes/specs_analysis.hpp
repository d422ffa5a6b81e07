// The specs analysis: caches the model's shape (Model::specs).
#pragma once

#include <string_view>

#include "core/model_specs.hpp"
#include "transform/pass.hpp"

namespace qvm {

class Model;

inline constexpr std::string_view kSpecsName = "specs";
inline constexpr std::string_view kSpecsId = "quorvelmodel::specs";

class SpecsAnalysis final : public AnalysisPass {
 public:
  std::string_view name() const override { return kSpecsName; }
  std::string_view id() const override { return kSpecsId; }
  // Caches the model's ModelSpecs under the id.
  void step(const Model& model, const PassContext& snapshot, PassContext& context) const override;
};

}  // namespace qvm
