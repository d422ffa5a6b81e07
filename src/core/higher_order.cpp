/*
 * Keeps higher-order terms in a map keyed by sorted id lists, so the same ids given in any order
 * reach the same entry. Lookups and additions sort a copy of the ids first; scaling, negation and
 * comparison act on every entry.
 */
#include <algorithm>

#include "core/terms.hpp"

namespace qvm {

std::vector<VarId> sorted_ids(std::span<const VarId> ids) {
  // Duplicates are kept: {2, 1, 2} becomes {1, 2, 2}, a different key from {1, 2}.
  std::vector<VarId> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  return out;
}

double HigherOrder::get_by_ids(std::span<const VarId> ids) const {
  auto it = entries_.find(sorted_ids(ids));
  return it == entries_.end() ? 0.0 : it->second;
}

// operator[] inserts 0.0 for an unseen key, so add keeps an entry even when the sum cancels to
// zero.
double& HigherOrder::entry_by_ids(std::span<const VarId> ids) { return entries_[sorted_ids(ids)]; }

void HigherOrder::add(std::span<const VarId> ids, double c) { entry_by_ids(ids) += c; }

void HigherOrder::scale(double x) {
  // Scaling by zero drops every entry rather than keeping entries of value zero.
  if (x == 0.0) {
    entries_.clear();
    return;
  }
  for (auto& [key, value] : entries_) value *= x;
}

void HigherOrder::negate() {
  for (auto& [key, value] : entries_) value = -value;
}

bool HigherOrder::any_nonzero() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second != 0.0; });
}

std::size_t HigherOrder::max_order() const {
  std::size_t n = 0;
  for (const auto& [key, value] : entries_) n = std::max(n, key.size());
  return n;
}

// A key missing on one side reads as 0.0, so stored zeros equal absent entries; the second loop
// catches keys found only in b, and any NaN makes the result false.
bool HigherOrder::values_equal(const HigherOrder& a, const HigherOrder& b) {
  for (const auto& [key, value] : a.entries_) {
    auto it = b.entries_.find(key);
    if (!(value == (it == b.entries_.end() ? 0.0 : it->second))) return false;
  }
  for (const auto& [key, value] : b.entries_) {
    auto it = a.entries_.find(key);
    if (!(value == (it == a.entries_.end() ? 0.0 : it->second))) return false;
  }
  return true;
}

}  // namespace qvm
