// One stored constraint entered into the collection being read: both ways
// of reading a SerConstraintCollection (from a buffer, and from a stream)
// end here.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/constraint_collection.hpp"
#include "core/expression.hpp"

namespace qvm {

// The constraint of a read left-hand side, stored comparator code, name
// ("<NN>": none, a generated one) and right-hand value, entered under its
// name (an entry of that name keeps its place and takes the constraint).
// ModelError::Decoding ("SerConstraintCollection" and the field) for a
// comparator code above 2 and a name the constraint rules refuse.
void put_stored_constraint(ConstraintCollection& collection, Expression lhs, std::uint32_t code,
                           std::string_view name, double rhs);

}  // namespace qvm
