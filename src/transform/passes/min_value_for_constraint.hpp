// The min-value-for-constraint analysis: a lower bound, within the variable
// bounds, of every constraint's left-hand side. The le-to-eq pass takes it
// as the lower bound of each slack variable.
#pragma once

#include <tsl/ordered_map.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "transform/pass.hpp"

namespace qvm {

class ConstraintCollection;

inline constexpr std::string_view kMinValueForConstraintName = "min-value-for-constraint";
inline constexpr std::string_view kMinValueForConstraintId = "quorvelmodel::min-value-for-constraint";

// Constraint name -> least value of its left-hand side, in collection order.
struct MinConstraintValues {
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  tsl::ordered_map<std::string, double, NameHash, std::equal_to<>> values;

  // The value stored for a constraint, or nullptr.
  const double* find(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
};

class MinValueForConstraintAnalysis final : public AnalysisPass {
 public:
  std::string_view name() const override { return kMinValueForConstraintName; }
  std::string_view id() const override { return kMinValueForConstraintId; }
  // Caches compute(constraints) under the id.
  void step(const Model& model, const PassContext& snapshot, PassContext& context) const override;

  // For each constraint: the left-hand constant plus, for every term, its
  // least value over the box of its variables' bounds (a linear term takes
  // the lower bound for a coefficient >= 0, else the upper one; a product
  // takes the least of its corners). The right-hand side is not read. A
  // bound that the minimum needs but the variable lacks throws
  // ModelError::Internal naming the constraint and the variable; a variable
  // the environment no longer holds throws VariableNotExisting.
  static MinConstraintValues compute(const ConstraintCollection& constraints);
};

}  // namespace qvm
