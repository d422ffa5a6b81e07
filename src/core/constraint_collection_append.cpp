// Appending constraints made from their parts, for readers that build a
// collection from many rows: one name check and one key per row.
#include "core/constraint_collection.hpp"
#include "error/model_error.hpp"
#include "util/page_memory.hpp"

namespace qvm {

void ConstraintCollection::append_created(Expression lhs, Comparator comparator, std::optional<std::string_view> name,
                                          double rhs) {
  // What Constraint::create does: the name is checked first, the constant
  // moves to the right-hand side, and an unnamed constraint draws a number
  // (its generated name then gives way to the collection's "c{count}").
  if (name) Constraint::validate_name(*name);
  const double constant = lhs.offset();
  lhs.set_offset(constant - constant);
  lhs.shrink_to_fit();
  const double stored_rhs = rhs - constant;
  std::string generated;
  if (!name) {
    (void)next_constraint_number();
    generated = std::to_string(data_.size());
    generated.insert(0, 1, 'c');
  }
  std::string_view key = name ? *name : std::string_view(generated);
  // A collection reserved for many rows: the fresh pages its entries are
  // made in are made present a stretch at a time, ahead of them.
  const auto& entries = data_.values_container();
  make_room_present(entries.data(), entries.capacity() * sizeof(Constraint),
                    entries.size() * sizeof(Constraint), sizeof(Constraint));
  // What add does: a key already present is refused, and the constraint
  // takes its key as its name. The key is kept once, as the constraint's
  // name, made in place in the collection's storage.
  if (!data_.try_emplace(key, Constraint::InPlaceParts(lhs, comparator, stored_rhs)).second) {
    throw ModelError(ErrorKind::DuplicateConstraintName, std::string(key));
  }
}

}  // namespace qvm
