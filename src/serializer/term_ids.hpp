// The distinct variable ids of an expression's stored terms, for the writers
// whose dense lists are indexed by id.
#pragma once

#include <cstdint>
#include <vector>

#include "core/expression.hpp"

namespace qvm {

// Linear ids, quadratic row and neighbour ids and higher-order key ids, each
// once. Dense ids are kept as one mark per id below n; sparse ones as a
// sorted list. Memory stays proportional to the number of terms, whatever
// the ids.
struct TermIds {
  std::uint64_t n = 0;  // the highest id plus one; 0 without terms
  std::size_t distinct = 0;
  std::vector<std::uint8_t> marks;  // dense form: 1 at each id below n
  std::vector<VarId> sorted;        // sparse form: ascending

  bool dense() const { return !marks.empty(); }
  bool contains(VarId id) const;
  // The ids in ascending order.
  std::vector<VarId> ascending() const;
};

TermIds term_ids(const Expression& e);
// The same when the caller already knows the highest id of the terms
// (`max_id`, with `occurrences` id occurrences in all).
TermIds term_ids(const Expression& e, VarId max_id, std::size_t occurrences);

// term_ids(e).ascending().
std::vector<VarId> distinct_term_ids(const Expression& e);

}  // namespace qvm
