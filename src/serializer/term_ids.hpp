// The distinct variable ids of an expression's stored terms, for the writers
// whose dense lists are indexed by id.
#pragma once

#include <vector>

#include "core/expression.hpp"

namespace qvm {

// Linear ids, quadratic row and neighbour ids and higher-order key ids, each
// once, ascending. Memory stays proportional to the number of terms, whatever
// the ids.
std::vector<VarId> distinct_term_ids(const Expression& e);

}  // namespace qvm
