// Search of a transformation record by entry name. Both searches walk the
// record depth-first in pre-order (an entry's own names before its nested
// record, before the next entry) and return the first match.
//
// Names tested: Transform and Composite: pass_name, then pass_id; Analysis
// and MetaAnalysis: pass_name; Pipeline: name; ControlFlow: pass_name, then
// the plan's name.
#pragma once

#include <string_view>

#include "transform/record.hpp"

namespace qvm {

// The first entry with a name equal to the query, byte for byte.
const PassEntry* find_exact(const TransformationRecord& record, std::string_view query);

// The first entry with a name whose full Unicode lower-case form contains
// the query (used unchanged; find_entry lower-cases it for a
// case-insensitive search). An empty query matches every name.
const PassEntry* find_partial(const TransformationRecord& record, std::string_view query);

// The search a user asks for: an empty query is refused first
// (ModelError::Computation "query must not be empty", whatever the record
// holds); `exact` searches with the query unchanged, otherwise with its
// full Unicode lower-case form. Without a match ModelError::Computation
// "no exact entry match found for query \n'{}'" or "no partial entry match
// found for query '{}'", with the query as given.
const PassEntry& find_entry(const TransformationRecord& record, std::string_view query, bool exact);

}  // namespace qvm
