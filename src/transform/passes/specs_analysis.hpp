// The specs analysis: caches the model's shape (Model::specs).
#pragma once

#include <string_view>

#include "core/model.hpp"

namespace qvm {

inline constexpr std::string_view kSpecsName = "specs";
inline constexpr std::string_view kSpecsId = "quorvelmodel::specs";

struct SpecsAnalysis {
  static ModelSpecs compute(const Model& model) { return model.specs(); }
};

}  // namespace qvm
