// What a PyConstraintCollection holds: a standalone collection, or the
// constraints of a model (a live view: edits through it edit the model).
// Both are a SharedPart of the object that holds the collection, so a view
// shares the model's handle and is guarded by the model's lock. Edits go
// through the core's setters: a model's own for a view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/constraint_collection.hpp"
#include "python/expression/content.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

using CollectionHandle = SharedHandle<ConstraintCollection>;

class CollectionContent {
 public:
  explicit CollectionContent(CollectionHandle handle) noexcept : part_(std::move(handle).whole()) {}

  // A new, empty standalone collection (or the given one).
  static CollectionContent fresh(ConstraintCollection collection = {}) {
    return CollectionContent(CollectionHandle::make(std::move(collection)));
  }
  // The live view of a model's constraints.
  static CollectionContent model_constraints(const ModelHandle& model) {
    return CollectionContent(model.part<ConstraintCollection>(
        [](Model& m) -> ConstraintCollection& { return m.constraints_mut(); }));
  }

  ContentKind kind() const noexcept { return model() ? ContentKind::Model : ContentKind::Expr; }
  std::optional<CollectionHandle> standalone() const { return CollectionHandle::owner_of(part_); }
  std::optional<ModelHandle> model() const { return ModelHandle::owner_of(part_); }

  ReadGuard<ConstraintCollection> read() const { return part_.read(); }

  // The edits, each under the writer lock. A model's collection is edited
  // through the model's checked edits, which refuse a constraint over
  // another environment than the model's before anything is written; a
  // standalone collection takes constraints of any environment.
  std::string add(Constraint constraint, std::optional<std::string> name) const;
  std::vector<std::string> add_all(ConstraintBatch& batch) const;
  void replace(std::string_view key, Constraint constraint) const;
  void remove(std::string_view key) const;

  // True when both are guarded by one lock: the same collection, or parts
  // of one model.
  bool same_lock(const CollectionContent& other) const noexcept { return part_.same_lock(other.part_); }
  // True when the collection is guarded by the lock of `model`.
  bool belongs_to(const ModelHandle& model) const noexcept { return model.owns(part_); }

 private:
  explicit CollectionContent(SharedPart<ConstraintCollection> part) noexcept : part_(std::move(part)) {}

  SharedPart<ConstraintCollection> part_;
};

}  // namespace qvm::py
