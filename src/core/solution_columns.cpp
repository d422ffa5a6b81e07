// Bulk column removal: one rebuild of the column map instead of one ordered
// erase (a shift of every later column) per name.
#include <string_view>
#include <unordered_set>

#include "core/solution.hpp"

namespace qvm {

std::size_t Solution::remove_columns(std::span<const std::string> names) {
  std::unordered_set<std::string_view> drop;
  drop.reserve(names.size());
  for (const std::string& name : names) {
    if (samples_.find(name) != samples_.end()) drop.insert(name);
  }
  if (drop.empty()) return 0;
  Columns kept;
  kept.reserve(samples_.size() - drop.size());
  for (auto it = samples_.begin(); it != samples_.end(); ++it) {
    if (drop.count(it->first) == 0) kept.emplace(it->first, std::move(it.value()));
  }
  samples_ = std::move(kept);
  return drop.size();
}

}  // namespace qvm
