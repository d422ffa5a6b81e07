/*
 * Routes add, add_all and replace either to the owning model's checked edits, when the part
 * belongs to a model, or to the standalone collection's own setters, each through a writer guard
 * taken for that one call.
 */
#include "python/constraint/collection_content.hpp"

namespace qvm::py {

std::string CollectionContent::add(Constraint constraint, std::optional<std::string> name) const {
  if (std::optional<ModelHandle> owner = model()) {
    return owner->write()->add_constraint(std::move(constraint), std::move(name));
  }
  return part_.write()->add(std::move(constraint), std::move(name));
}

std::vector<std::string> CollectionContent::add_all(ConstraintBatch& batch) const {
  if (std::optional<ModelHandle> owner = model()) return owner->write()->add_constraints(batch);
  return part_.write()->add_all(batch);
}

void CollectionContent::replace(std::string_view key, Constraint constraint) const {
  if (std::optional<ModelHandle> owner = model()) {
    owner->write()->replace_constraint(key, std::move(constraint));
    return;
  }
  part_.write()->replace(key, std::move(constraint));
}

// Unlike the other edits, removal writes the part directly even for a model's view, without going
// through the model's edits.
void CollectionContent::remove(std::string_view key) const { part_.write()->remove(key); }

}  // namespace qvm::py
