/*
 * Turns one decoded constraint entry into a Constraint and files it in the collection, turning an
 * unknown comparator code or a refused name into a decoding error of the collection message.
 */
#include "serializer/stored_constraint.hpp"

#include <optional>
#include <string>

#include "core/comparator_code.hpp"
#include "error/model_error.hpp"
#include "serializer/wire/decode_failure.hpp"

namespace qvm {
namespace {

constexpr std::string_view kCollectionMessage = "SerConstraintCollection";
constexpr std::string_view kNoName = "<NN>";

}  // namespace

void put_stored_constraint(ConstraintCollection& collection, Expression lhs, std::uint32_t code,
                           std::string_view stored_name, double rhs) {
  const std::optional<Comparator> comparator = comparator_from_stored_code(code);
  if (!comparator) {
    throw wire::decoding_error(kCollectionMessage, "comparators",
                               "undefined comparator '" + std::to_string(code) + "'");
  }
  std::optional<std::string> name;
  // The marker means no name, so `name` stays empty for Constraint::create.
  if (stored_name != kNoName) name.emplace(stored_name);
  std::optional<Constraint> constraint;
  try {
    constraint.emplace(Constraint::create(std::move(lhs), *comparator, std::move(name), rhs));
  } catch (const ModelError& e) {
    // Only name refusals become decoding errors; any other model error propagates unchanged.
    if (e.kind() != ErrorKind::ConstraintNameInvalid) throw;
    throw wire::decoding_error(kCollectionMessage, "names", e.message());
  }
  // The key is read back from the built constraint, so a nameless entry is filed under whatever
  // name create gave it.
  std::string key(constraint->name());
  collection.put(std::move(key), std::move(*constraint));
}

}  // namespace qvm
