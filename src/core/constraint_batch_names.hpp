// The names constraints get when many are added at once: from a prefix,
// from a list of names, or from a prefix joined to the names they carry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qvm {

// "{prefix}_{i}" for the i-th constraint of an unnamed batch.
std::string indexed_constraint_name(const std::string& prefix, std::size_t i);

// The i-th constraint of a batch whose items may carry names, under a
// prefix: "{prefix}_{name}", or "{prefix}_{i}" for an item without one.
std::string prefixed_item_name(const std::string& prefix, const std::optional<std::string>& name,
                               std::size_t i);

// A constraint copied from another collection under a prefix: "{prefix}{key}".
std::string prefixed_key_name(const std::string& prefix, const std::string& key);

// Throws ModelError (Internal) "names and constraints must have the same
// length (got {n}, expected {count})" unless there is one name per constraint.
void check_batch_names_length(const std::vector<std::string>& names, std::size_t count);

// Throws ModelError (Internal): a list of names is refused for a batch whose
// constraints already carry names (a collection or (name, constraint) items).
[[noreturn]] void refuse_batch_names_list();

}  // namespace qvm
