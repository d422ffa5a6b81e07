#include "core/model_compare.hpp"

#include "core/model.hpp"

namespace qvm {

bool models_equal_contents(const Model& a, const Model& b) {
  if (!a.env().equal_contents(b.env())) return false;
  if (!Expression::equal_contents(a.objective(), b.objective())) return false;
  if (a.constraints().size() != b.constraints().size()) return false;
  for (const auto& [key, constraint] : a.constraints()) {
    const Constraint* other = b.constraints().find(key);
    if (other == nullptr || !Expression::equal_contents(constraint.lhs(), other->lhs()) ||
        !(constraint.rhs() == other->rhs()) || constraint.comparator() != other->comparator()) {
      return false;
    }
  }
  return a.sense() == b.sense();
}

}  // namespace qvm
