// The constraints of a model that one sample violates.
#pragma once

#include <optional>

#include "core/constraint_collection.hpp"
#include "core/id_values.hpp"

namespace qvm {

class Model;

// Copies of the model's constraints that the values (by variable id, one
// table for the whole call, as SampleValueSource::fill_row makes it)
// violate, in the model's order, each added with its key as the explicit
// name (ConstraintCollection::add: the copy's name becomes the key,
// its generated-name flag is cleared, the name rules apply). A tolerance outside
// [0, 1) throws ModelError::InvalidTolerance at the first constraint tested;
// a left-hand side reading an id past the values throws
// ModelError::VariableNotExisting. The caller holds the model's reader lock
// and no other lock: the values are read from the solution before.
ConstraintCollection violated_constraints(const Model& model, const IdValues& values, std::optional<double> tol);

}  // namespace qvm
