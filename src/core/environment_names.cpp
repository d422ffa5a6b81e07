/*
 * Sizes name-index tables, raises the faults for entering without room or for a rebuild that
 * miscounts, and compares two indexes by their entries, whatever their table sizes or slot
 * positions.
 */
#include "core/environment_names.hpp"

#include <algorithm>
#include <utility>

#include "error/internal_fault.hpp"

namespace qvm {

std::size_t NameIndex::capacity_for(std::size_t count) noexcept {
  // Start near count times 5/4 (at least 10), then grow until four fifths hold count: count 8
  // gives 15, whose max_load 12 is enough.
  std::size_t capacity = std::max<std::size_t>(count / 4 * 5 + 5, 10);
  while (capacity / 5 * 4 < count) ++capacity;
  return capacity;
}

void NameIndex::room_missing() { internal_fault("name index entered without room"); }

void NameIndex::out_of_step() { internal_fault("name index out of step with its names"); }

bool operator==(const NameIndex& a, const NameIndex& b) {
  if (a.size_ != b.size_) return false;
  const auto entries = [](const NameIndex& index) {
    std::vector<std::pair<VarId, std::uint16_t>> out;
    out.reserve(index.size_);
    for (const NameIndex::Slot& s : index.slots_) {
      if (s.check != 0) out.emplace_back(s.id(), std::uint16_t{s.check});
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  return entries(a) == entries(b);
}

}  // namespace qvm
