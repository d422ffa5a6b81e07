// The check-specs analysis: tests the model's shape against required
// specifications and caches a marker when it passes.
#pragma once

#include <string_view>

#include "core/model.hpp"

namespace qvm {

inline constexpr std::string_view kCheckSpecsName = "check-specs";
inline constexpr std::string_view kCheckSpecsId = "quorvelmodel::check-specs";

// The cached result: its presence means the check passed in this run.
struct CheckSpecsPassed {};

struct CheckModelSpecsAnalysis {
  // Throws ModelError::AnalysisPass ("check-specs") with one report line per
  // failed test, in the order sense, vtypes, constraint types, max degree,
  // max constraint degree, max num variables.
  static void check(const ModelSpecs& required, const Model& model);
};

}  // namespace qvm
