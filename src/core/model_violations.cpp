#include "core/model_violations.hpp"

#include "core/comparator.hpp"
#include "core/model.hpp"

namespace qvm {

ConstraintCollection violated_constraints(const Model& model, const IdValues& values, std::optional<double> tol) {
  ConstraintCollection violated;
  for (const auto& [key, constraint] : model.constraints()) {
    const double lhs = constraint.lhs().evaluate(values);
    if (comparator_satisfied(constraint.comparator(), lhs, constraint.rhs(), tol)) continue;
    // Added under its key as the explicit name: the copy is named by its
    // key, whatever name the stored constraint carries.
    violated.add(constraint, std::string(key));
  }
  return violated;
}

}  // namespace qvm
