// The max-bias analysis: the largest absolute coefficient of the objective,
// which the penalty pass scales its penalties by.
#pragma once

#include <string_view>

#include "core/model.hpp"

namespace qvm {

inline constexpr std::string_view kMaxBiasName = "max-bias";
inline constexpr std::string_view kMaxBiasId = "quorvelmodel::max-bias";

// The cached result: never negative.
struct MaxBias {
  double value = 0.0;
};

struct MaxBiasAnalysis {
  // The largest |coefficient| over the linear, quadratic and higher-order
  // terms of the objective (NaN skipped, the offset and the constraints not
  // read); 0.0 without terms.
  static MaxBias compute(const Model& model);
};

}  // namespace qvm
