// The max-bias analysis: the largest absolute coefficient of the objective,
// which the penalty pass scales its penalties by.
#pragma once

#include <string_view>

#include "transform/pass.hpp"

namespace qvm {

class Model;

inline constexpr std::string_view kMaxBiasName = "max-bias";
inline constexpr std::string_view kMaxBiasId = "quorvelmodel::max-bias";

// The cached result: never negative.
struct MaxBias {
  double value = 0.0;
};

class MaxBiasAnalysis final : public AnalysisPass {
 public:
  std::string_view name() const override { return kMaxBiasName; }
  std::string_view id() const override { return kMaxBiasId; }
  // Caches compute(model) under the id.
  void step(const Model& model, const PassContext& snapshot, PassContext& context) const override;

  // The largest |coefficient| over the linear, quadratic and higher-order
  // terms of the objective (NaN skipped, the offset and the constraints not
  // read); 0.0 without terms.
  static MaxBias compute(const Model& model);
};

}  // namespace qvm
