// PyConstraint and the constraint builder behind the comparison operators.
//
// Until the core's constraint lands, the binding keeps the constraint in a
// small record of its own: left-hand expression (offset 0), name,
// right-hand side, generated-name flag and comparator.
#pragma once

#include <optional>
#include <string>

#include "core/comparator.hpp"
#include "core/expression.hpp"
#include "python/binding/class.hpp"
#include "python/expression/operand.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

struct ConstraintRecord {
  Expression lhs;
  std::string name;
  double rhs = 0.0;
  bool generated_name = false;
  Comparator comparator = Comparator::Eq;
};

using ConstraintHandle = SharedHandle<ConstraintRecord>;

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

}  // namespace qvm::py
