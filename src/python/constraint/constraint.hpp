// PyConstraint and the constraint builder behind the comparison operators.
#pragma once

#include <optional>
#include <string>

#include "core/comparator.hpp"
#include "core/constraint.hpp"
#include "core/expression.hpp"
#include "python/binding/class.hpp"
#include "python/expression/operand.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

using ConstraintHandle = SharedHandle<Constraint>;

struct ConstraintPayload {
  ConstraintHandle handle;
};

Class<ConstraintPayload>& PyConstraint();

Ref create_constraint_object(ConstraintHandle handle);
// A PyConstraint or an object whose `_c` holds one; else TypeError
// "Expected (Py)Constraint".
ConstraintHandle extract_constraint(PyObject* object);

// lhs - rhs compared with 0 under the comparator, the constant moved to the
// right-hand side; the operands are not changed. Throws DifferentEnvironments,
// VariableNotExisting, ConstraintNameInvalid, or PyQuorvelModelError
// "cannot create a constraint from two numerical values.".
ConstraintHandle build_constraint(const OpsOther& lhs, const OpsOther& rhs, Comparator comparator,
                                  std::optional<std::string> name);
// The same for an expression on the left, given as a copy already taken.
ConstraintHandle build_constraint_from_copy(Expression left, const OpsOther& rhs, Comparator comparator,
                                            std::optional<std::string> name);

}  // namespace qvm::py
