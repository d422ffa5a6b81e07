// Bulk insertion into a constraint collection: the constraints argument
// (ConstraintsIn), the names argument (NameIn) and the insertion with its
// naming rules, shared by PyConstraintCollection and PyModel.
//
// Everything Python is done before the target's lock is taken: the
// arguments are converted (the elements of an object array included, whose
// `_c` look-ups may run Python code), and every source constraint or source
// collection is copied under its own reader lock and released. Only then is
// the target written, through the core's checked batch insertion, so no
// Python code runs under the lock, a constraint over another environment
// than a target model's is refused before anything is added, and a source
// that is the target itself (a second view of one model, a capsule twin) is
// read before the target is locked: a non-empty one then fails on its first
// key, which is already present.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/constraint.hpp"
#include "core/constraint_batch.hpp"
#include "core/constraint_collection.hpp"
#include "python/binding/ref.hpp"
#include "python/constraint/collection_content.hpp"
#include "python/constraint/constraint.hpp"

namespace qvm::py {

// One item of a sequence of possibly named constraints.
struct MaybeNamed {
  ConstraintHandle constraint;
  std::optional<std::string> name;
};

// The constraints argument, converted: Ca (an object array, its elements
// converted), Cc (a collection), Cv (a sequence of constraints) or Ncv (a
// sequence of possibly named constraints).
struct ConstraintsIn {
  // Held as the array object: its elements are converted once the names
  // are checked (prepare_insertions), still before any lock is taken.
  struct Array {
    Ref array;
  };
  struct Collection {
    CollectionContent content;
  };
  struct Sequence {
    std::vector<ConstraintHandle> constraints;
    // Or: a list or tuple whose items are all PyConstraint objects (of the
    // class itself), held as the object; the items are read in place at
    // insertion, without a handle copy each.
    Ref exact;
  };
  struct NamedSequence {
    std::vector<MaybeNamed> items;
  };
  std::variant<Array, Collection, Sequence, NamedSequence> value;
};

// The names argument (not None): a prefix (S) or one name per constraint (SV).
struct NameIn {
  std::variant<std::string, std::vector<std::string>> value;
};

ConstraintsIn extract_constraints_in(PyObject* object);
NameIn extract_name_in(PyObject* object);
// `names` None or omitted: no names.
std::optional<NameIn> optional_name_in(PyObject* object);

// The converted constraints with the names they are to be added under
// (none: the collection chooses), in insertion order, read by the core's
// batch insertion. Constraints are held by handle (a list of PyConstraint
// objects of the class itself as the list, read in place) and copied
// straight into the target under its writer lock: reading a constraint runs
// no Python code, and a constraint is never the target. A source
// collection is copied before, as it may be the target itself.
class PreparedInsertions final : public ConstraintBatch {
 public:
  using Handles = std::vector<std::pair<ConstraintHandle, std::optional<std::string>>>;

  std::size_t size() const override;
  EnvId env_id(std::size_t position) const override;
  NamedConstraint take(std::size_t position) override;

 private:
  friend PreparedInsertions prepare_insertions(const ConstraintsIn&, const std::optional<NameIn>&);

  const ConstraintHandle& handle(std::size_t position) const;

  // One of the three is used.
  Handles by_handle_;
  Ref exact_items_;
  std::optional<NameIn> exact_names_;
  std::vector<NamedConstraint> copied_;
};

// Throws ModelError::Internal for a names list the form refuses or whose
// length differs.
PreparedInsertions prepare_insertions(const ConstraintsIn& constraints, const std::optional<NameIn>& names);

// prepare_insertions, then the target's checked batch insertion
// (CollectionContent::add_all). Returns the assigned names.
std::vector<std::string> add_constraints_to(const CollectionContent& target, const ConstraintsIn& constraints,
                                            const std::optional<NameIn>& names);

// A copy of one constraint, taken under its reader lock.
Constraint copy_constraint(const ConstraintHandle& handle);

}  // namespace qvm::py
