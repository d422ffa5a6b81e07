/*
 * Keeps constraints in an ordered table, keyed by the key each entry stores in itself. add settles
 * a key and inserts; batches and other collections go through add one at a time. replace and put
 * store a constraint under a given key with set_key, so its name may differ from that key.
 * Look-ups return the entry, a pointer or an edit handle.
 */
#include "core/constraint_collection.hpp"

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {

std::string ConstraintCollection::add(Constraint constraint, std::optional<std::string> name) {
  std::string key;
  bool generated = false;
  if (name) {
    key = std::move(*name);
  } else if (constraint.auto_name()) {
    // This uses the count before insertion, so an empty collection gives "c0". If that key is
    // already taken by an explicitly named entry, the insert throws DuplicateConstraintName.
    key = std::to_string(data_.size());
    key.insert(0, 1, 'c');
    generated = true;
  } else {
    key = constraint.name();
  }
  // No key in the collection breaks the name rules (every entry came through
  // them), so checking them first and then inserting where the key is free
  // reports a duplicate before a refused name, with one look-up.
  if (!generated) Constraint::validate_name(key);  // "c{n}" always passes
  constraint.take_key(key);
  if (!data_.insert(std::move(constraint)).second) throw ModelError(ErrorKind::DuplicateConstraintName, key);
  return key;
}

std::vector<std::string> ConstraintCollection::add_all(ConstraintBatch& batch) {
  const std::size_t n = batch.size();
  std::vector<std::string> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each item is added as soon as it is taken, so a throw part-way leaves the earlier items in
    // the collection and the later ones untaken.
    NamedConstraint item = batch.take(i);
    keys.push_back(add(std::move(item.constraint), std::move(item.name)));
  }
  return keys;
}

std::vector<std::string> ConstraintCollection::add_many(ConstraintCollection other,
                                                        std::optional<std::string_view> prefix) {
  std::vector<std::string> keys;
  keys.reserve(other.size());
  for (auto it = other.data_.begin(); it != other.data_.end(); ++it) {
    Constraint& constraint = it.value();
    // The prefix joins the key directly. The entry is added under prefix + key, which add
    // validates, and that key then becomes its name.
    std::string name = prefix ? std::string(*prefix) : std::string();
    name += constraint.key();
    keys.push_back(add(std::move(constraint), std::move(name)));
  }
  return keys;
}

void ConstraintCollection::remove(std::string_view name) {
  // An ordered erase: the others keep their order. `name` may view the
  // erased entry's own key, so it is not read after the erase.
  if (data_.erase(name) == 0) throw ModelError(ErrorKind::NoConstraintForKey, std::string(name));
}

void ConstraintCollection::replace(std::string_view key, Constraint constraint) {
  auto it = data_.find(key);
  if (it == data_.end()) throw ModelError(ErrorKind::NoConstraintForKey, std::string(key));
  Constraint& stored = it.value();
  // The new constraint keeps its own name but is stored under the old key, so look-ups by that key
  // still find it.
  constraint.set_key(stored.key());
  stored = std::move(constraint);
}

void ConstraintCollection::put(std::string key, Constraint constraint) {
  // Unlike replace, the key is set before the look-up and is never validated. A missing key
  // inserts a new entry.
  constraint.set_key(key);
  auto it = data_.find(key);
  if (it != data_.end()) {
    it.value() = std::move(constraint);
    return;
  }
  data_.insert(std::move(constraint));
}

Constraint ConstraintCollection::released(Constraint& stored) {
  Constraint out = std::move(stored);
  // Once moved out of the table, the constraint forgets any separate key, so name() and the stored
  // text agree.
  out.drop_key();
  return out;
}

const Constraint* ConstraintCollection::find(std::string_view key) const {
  auto it = data_.find(key);
  return it == data_.end() ? nullptr : &*it;
}

std::optional<ConstraintEdit> ConstraintCollection::find_mut(std::string_view key) {
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return ConstraintEdit(it.value());
}

const Constraint& ConstraintCollection::get(std::string_view key) const {
  const Constraint* found = find(key);
  if (found == nullptr) throw ModelError(ErrorKind::NoConstraintForKey, std::string(key));
  return *found;
}

ConstraintEntry ConstraintCollection::at_position(std::size_t position) const {
  if (position >= data_.size()) {
    internal_fault("constraint position " + std::to_string(position) + " past the end of " +
                   std::to_string(data_.size()));
  }
  return entry_of(*data_.nth(position));
}

std::vector<Comparator> ConstraintCollection::comparators() const {
  std::vector<Comparator> out;
  // Collects the distinct comparators in order of first appearance, indexed by in-memory code 0 to
  // 2.
  bool seen[3] = {false, false, false};
  for (const Constraint& constraint : data_) {
    const auto code = static_cast<std::size_t>(constraint.comparator());
    if (code >= 3) internal_fault("invalid comparator code");
    if (seen[code]) continue;
    seen[code] = true;
    out.push_back(constraint.comparator());
  }
  return out;
}

}  // namespace qvm
