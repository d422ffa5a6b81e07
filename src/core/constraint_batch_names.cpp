/*
 * Builds the names of constraints added in a batch by joining strings. It also throws ModelError
 * of kind Internal for a names list of the wrong length, or for one that is refused outright.
 */
#include "core/constraint_batch_names.hpp"

#include "error/model_error.hpp"

namespace qvm {

std::string indexed_constraint_name(const std::string& prefix, std::size_t i) {
  return prefix + "_" + std::to_string(i);
}

std::string prefixed_item_name(const std::string& prefix, const std::optional<std::string>& name,
                               std::size_t i) {
  // A present name is used as given, even when empty: prefix "x" and an empty name give "x_".
  return prefix + "_" + (name ? *name : std::to_string(i));
}

// No separator is added here, unlike the two functions above: prefix "p" and key "c3" give "pc3".
std::string prefixed_key_name(const std::string& prefix, const std::string& key) { return prefix + key; }

void check_batch_names_length(const std::vector<std::string>& names, std::size_t count) {
  if (names.size() != count) {
    throw ModelError(ErrorKind::Internal, "names and constraints must have the same length (got " +
                                              std::to_string(names.size()) + ", expected " +
                                              std::to_string(count) + ")");
  }
}

void refuse_batch_names_list() {
  throw ModelError(
      ErrorKind::Internal,
      "names sequence is not allowed when constraints are provided as ConstraintCollection or as a "
      "sequence of (name, constraint)/(constraint, name) \nitems");
}

}  // namespace qvm
