#include "serializer/term_ids.hpp"

#include <algorithm>
#include <cstdint>

namespace qvm {
namespace {

// Calls f(id) for every id occurrence of the stored terms.
template <typename F>
void for_each_id(const Expression& e, F&& f) {
  for (const OneVarTerm& t : e.linear().terms()) f(t.idx);
  if (e.quadratic()) {
    for (const TwoVarTerm row : e.quadratic()->rows()) {
      f(row.idx);
      for (const OneVarTerm& t : row.neighborhood) f(t.idx);
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      for (VarId id : key) f(id);
    }
  }
}

}  // namespace

std::vector<VarId> distinct_term_ids(const Expression& e) {
  std::size_t occurrences = 0;
  VarId max_id = 0;
  for_each_id(e, [&](VarId id) {
    ++occurrences;
    max_id = std::max(max_id, id);
  });
  std::vector<VarId> ids;
  if (occurrences == 0) return ids;
  // Dense ids: one mark per id up to the highest; sparse ids: sort the occurrences.
  const std::uint64_t span = static_cast<std::uint64_t>(max_id) + 1;
  if (span <= 16 * static_cast<std::uint64_t>(occurrences) + 4096) {
    std::vector<std::uint8_t> seen(span, 0);
    std::size_t distinct = 0;
    for_each_id(e, [&](VarId id) {
      distinct += seen[id] == 0;
      seen[id] = 1;
    });
    ids.reserve(distinct);
    for (std::uint64_t id = 0; id < span; ++id) {
      if (seen[id] != 0) ids.push_back(static_cast<VarId>(id));
    }
    return ids;
  }
  ids.reserve(occurrences);
  for_each_id(e, [&](VarId id) { ids.push_back(id); });
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace qvm
