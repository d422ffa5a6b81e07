// The constraints of a model that one sample violates.
#pragma once

#include <optional>
#include <span>

#include "core/constraint_collection.hpp"

namespace qvm {

class Model;

// Copies of the model's constraints that the values (indexed by variable
// id, one vector for the whole call, as SampleValueSource::fill_row makes
// it) violate, under their keys in the model's order. A tolerance outside
// [0, 1) throws ModelError::InvalidTolerance at the first constraint tested;
// a left-hand side reading an id past the values throws
// ModelError::VariableNotExisting. The caller holds the model's reader lock
// and no other lock: the values are read from the solution before.
ConstraintCollection violated_constraints(const Model& model, std::span<const double> values,
                                          std::optional<double> tol);

}  // namespace qvm
