// Writing a model's objective and constraints from Python values: everything
// is copied from its holder (and that lock released) before the model's
// writer lock is taken, and an objective or constraint over another
// environment than the model's is refused (ModelError::DifferentEnvironments)
// rather than stored and later read against the wrong variables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/sense.hpp"
#include "python/constraint/constraints_in.hpp"
#include "python/expression/content.hpp"
#include "python/expression/operand.hpp"

namespace qvm::py {

// The model's environment handle (immutable in a model; read under the
// reader lock).
ArcEnv model_environment(const ModelHandle& model);

// Replaces the objective by the expression the operand denotes (a copy; a
// variable as its single term; a number as a constant over the model's
// environment), and the sense when given. Nothing changes on failure.
void replace_objective(const ModelHandle& model, const OpsOther& operand, std::optional<Sense> sense);

// Adds the prepared constraints in order after checking that every one is
// over the model's environment (nothing is added when one is not). Returns
// the assigned names; an insertion failure keeps what was added before it.
std::vector<std::string> insert_into_model(const ModelHandle& model, PreparedInsertions insertions);

// Replaces the model's constraints by the collection after the same check.
void replace_constraints(const ModelHandle& model, ConstraintCollection constraints);

}  // namespace qvm::py
