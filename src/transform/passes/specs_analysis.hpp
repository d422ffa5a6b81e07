// The specs analysis: caches the model's shape (Model::specs).
#pragma once

#include <string>
#include <string_view>

#include "core/model.hpp"
#include "transform/pass.hpp"
#include "transform/pass_context.hpp"

namespace qvm {

inline constexpr std::string_view kSpecsName = "specs";
inline constexpr std::string_view kSpecsId = "quorvelmodel::specs";

class SpecsAnalysis final : public AnalysisPass {
 public:
  std::string_view name() const override { return kSpecsName; }
  std::string_view id() const override { return kSpecsId; }
  void step(const Model& model, const PassContext&, PassContext& context) const override {
    context.insert(std::string(kSpecsId), model.specs());
  }
};

}  // namespace qvm
