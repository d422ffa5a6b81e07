/*
 * Finds pass entries in a transformation record by name. find_first walks the entries in order and
 * uses std::visit to test each kind's names with a predicate the caller supplies. Pipeline and
 * ControlFlow entries that do not match recurse into their nested records. find_exact and
 * find_partial supply the byte-equality and lower-cased-substring predicates. find_entry refuses
 * an empty query and turns a miss into a Computation error.
 */
#include "transform/record_search.hpp"

#include <string>
#include <variant>

#include "error/model_error.hpp"
#include "util/overloaded.hpp"
#include "util/text_case_width.hpp"

namespace qvm {

namespace {

// Pre-order walk: the entry's own names (in their order), then its nested
// record; the first entry for which `matches` holds is returned.
template <typename Matches>
const PassEntry* find_first(const TransformationRecord& record, const Matches& matches) {
  for (const PassEntry& entry : record.entries) {
    const PassEntry* found = std::visit(
        Overloaded{
            [&](const PassEntry::Transform& e) -> const PassEntry* {
              // The || short-circuits, so pass_id is tested only when pass_name fails.
              return matches(e.pass_name) || matches(e.pass_id) ? &entry : nullptr;
            },
            [&](const PassEntry::Composite& e) -> const PassEntry* {
              return matches(e.pass_name) || matches(e.pass_id) ? &entry : nullptr;
            },
            [&](const PassEntry::Analysis& e) -> const PassEntry* {
              return matches(e.pass_name) ? &entry : nullptr;
            },
            [&](const PassEntry::MetaAnalysis& e) -> const PassEntry* {
              return matches(e.pass_name) ? &entry : nullptr;
            },
            [&](const PassEntry::Pipeline& e) -> const PassEntry* {
              // A matching pipeline is returned itself; its nested entries are searched only when
              // its own name does not match.
              return matches(e.name) ? &entry : find_first(e.record, matches);
            },
            [&](const PassEntry::ControlFlow& e) -> const PassEntry* {
              return matches(e.pass_name) || matches(e.name) ? &entry : find_first(e.record, matches);
            },
        },
        entry.value);
    // The first hit in pre-order ends the walk, and later siblings are never tested.
    if (found) return found;
  }
  return nullptr;
}

}  // namespace

const PassEntry* find_exact(const TransformationRecord& record, std::string_view query) {
  return find_first(record, [query](std::string_view name) { return name == query; });
}

const PassEntry* find_partial(const TransformationRecord& record, std::string_view query) {
  return find_first(record, [query](std::string_view name) {
    // Each name is lower-cased at every test but the query is not. For example, the query "reduce"
    // matches "Reduce-Inverted-Binary", while "Reduce" would match nothing.
    return unicode::to_lower_full(name).find(query) != std::string::npos;
  });
}

const PassEntry& find_entry(const TransformationRecord& record, std::string_view query, bool exact) {
  if (query.empty()) throw ModelError(ErrorKind::Computation, "query must not be empty");
  const PassEntry* found =
      exact ? find_exact(record, query) : find_partial(record, unicode::to_lower_full(query));
  if (found != nullptr) return *found;
  // The error quotes the query as the caller gave it, not its lower-cased form.
  const std::string quoted = "'" + std::string(query) + "'";
  throw ModelError(ErrorKind::Computation, exact ? "no exact entry match found for query \n" + quoted
                                                 : "no partial entry match found for query " + quoted);
}

}  // namespace qvm
