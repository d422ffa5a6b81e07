// Writing a model's objective and constraints from Python values: everything
// is copied from its holder (and that lock released) before the model's
// writer lock is taken; the model's checked edits then refuse an objective
// or constraint over another environment than the model's
// (ModelError::DifferentEnvironments) before anything is written.
#pragma once

#include <optional>

#include "core/constraint_collection.hpp"
#include "core/sense.hpp"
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

// Replaces the model's constraints by the collection; every constraint
// over another environment than the model's is refused first.
void replace_constraints(const ModelHandle& model, ConstraintCollection constraints);

}  // namespace qvm::py
