/*
 * Collects the distinct variable ids of an expression's linear, quadratic and higher-order terms.
 * term_ids(e) sizes the work from the term counts and the highest id. The second overload then
 * picks a form: one byte per id when the id range is small next to the occurrences, or else a
 * sorted, deduplicated list. contains and ascending read whichever form was built.
 */
#include "serializer/term_ids.hpp"

#include <algorithm>

#include "core/expression_iter.hpp"

namespace qvm {

bool TermIds::contains(VarId id) const {
  // The bound check keeps ids at or above n, which have no mark, from indexing past the array.
  if (dense()) return id < n && marks[id] != 0;
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

std::vector<VarId> TermIds::ascending() const {
  if (!dense()) return sorted;
  std::vector<VarId> out;
  out.reserve(distinct);
  for (std::uint64_t id = 0; id < n; ++id) {
    if (marks[id] != 0) out.push_back(static_cast<VarId>(id));
  }
  return out;
}

TermIds term_ids(const Expression& e) {
  // Occurrences from the part sizes; the highest id: the last linear id, the
  // largest neighbour (never below its row), the last id of each key.
  std::size_t occurrences = e.linear().size();
  VarId max_id = e.linear().empty() ? 0 : e.linear().terms().back().idx;
  if (e.quadratic()) {
    const Quadratic& q = *e.quadratic();
    occurrences += 2 * q.num_pairs();
    q.for_each([&max_id](VarId, VarId col, double) { max_id = std::max(max_id, col); });
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      occurrences += key.size();
      if (!key.empty()) max_id = std::max(max_id, key.back());
    }
  }
  return term_ids(e, max_id, occurrences);
}

TermIds term_ids(const Expression& e, VarId max_id, std::size_t occurrences) {
  TermIds ids;
  // With no terms, n stays 0 and both forms are empty, so contains is false and ascending returns
  // an empty list.
  if (occurrences == 0) return ids;
  ids.n = static_cast<std::uint64_t>(max_id) + 1;
  // Example: 100 occurrences allow up to 5696 ids, so a max_id of 5695 is dense and 5696 is
  // sparse. The marks cost at most 16 bytes per occurrence plus 4 KiB.
  if (ids.n <= 16 * static_cast<std::uint64_t>(occurrences) + 4096) {
    ids.marks.assign(ids.n, 0);
    std::uint8_t* marks = ids.marks.data();
    // Every stored id must be at most max_id, or its mark would fall outside the array.
    for_each_stored_id(e, [marks](VarId id) { marks[id] = 1; });
    std::size_t distinct = 0;
    for (std::uint8_t m : ids.marks) distinct += m;
    ids.distinct = distinct;
    return ids;
  }
  ids.sorted.reserve(occurrences);
  for_each_stored_id(e, [&](VarId id) { ids.sorted.push_back(id); });
  std::sort(ids.sorted.begin(), ids.sorted.end());
  ids.sorted.erase(std::unique(ids.sorted.begin(), ids.sorted.end()), ids.sorted.end());
  ids.distinct = ids.sorted.size();
  return ids;
}

std::vector<VarId> distinct_term_ids(const Expression& e) { return term_ids(e).ascending(); }

}  // namespace qvm
