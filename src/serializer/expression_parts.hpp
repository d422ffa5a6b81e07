// The lists of one stored expression once read, and the expression they
// make. Both ways of reading a SerExpression (from a buffer, and from a
// stream as it arrives) end here, so they build the same expression and
// report the same failures in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/expression.hpp"
#include "core/terms.hpp"
#include "serializer/env_membership.hpp"

namespace qvm {

struct ExpressionParts {
  double offset = 0.0;
  // The linear terms the stored lists give, without terms of 0.0, in the
  // order their ids are to be checked; `linear_field` names their list.
  std::span<const OneVarTerm> linear;
  std::string_view linear_field = "linear";
  // A position of the dense lists past the 32-bit ids that holds a term
  // (the first one): no environment holds it, and it is refused after the
  // terms before it.
  std::optional<std::uint64_t> linear_past_ids;
  std::uint32_t quad_size = 0;
  std::span<const std::uint32_t> quad_rows, quad_neighbors, quad_lens;
  std::span<const double> quad_values;
  std::uint32_t ho_size = 0;
  std::span<const double> ho_values;
  std::span<const std::uint32_t> ho_indices, ho_lens;
};

// The expression over `env`: linear terms, then the quadratic rows, then the
// higher-order terms. ModelError::Decoding ("SerExpression" and the field)
// for an id the environment lacks and for quadratic or higher-order lengths
// that run past their lists.
Expression build_expression(const ExpressionParts& parts, const ArcEnv& env, EnvMembership& membership);

}  // namespace qvm
