// The two built-in pipelines, each built from new pass objects on every call.
#pragma once

#include <memory>
#include <string_view>

#include "transform/pass.hpp"

namespace qvm {

inline constexpr std::string_view kToBinaryMinimizationName = "to-binary-minimization";
inline constexpr std::string_view kConstrainedToUnconstrainedName = "constrained-to-unconstrained";

// check-specs (Binary, Spin, Integer), change-sense (Min), binary-spin
// (Binary, prefix "b"), integer-to-binary.
std::shared_ptr<const Pipeline> to_binary_minimization_pipeline();

// check-specs (Binary, Spin, Integer; constraints of degree 1 at most),
// binary-spin (Binary, prefix "b"), change-sense (Min), specs,
// ge-to-le-constraints, min-value-for-constraint, le-to-eq-constraints,
// integer-to-binary, max-bias, equality-constraints-to-quadratic-penalty.
std::shared_ptr<const Pipeline> constrained_to_unconstrained_pipeline(double penalty_scaling);

}  // namespace qvm
