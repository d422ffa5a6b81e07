// Row selection over per-sample vectors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "error/internal_fault.hpp"

namespace qvm {

// The items whose mask entry is true, walked over the shorter of the two.
template <typename T>
std::vector<T> filter_by_mask(const std::vector<T>& items, const std::vector<bool>& mask) {
  std::vector<T> out;
  const std::size_t n = std::min(items.size(), mask.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i]) out.push_back(items[i]);
  }
  return out;
}

// Keeps, in place and in order, the entries whose `keep` entry is non-zero.
// `keep` has one entry per row; a vector of another length is an internal
// fault, never a read past its end.
template <typename T>
void compact_rows(std::vector<T>& items, const std::vector<std::uint8_t>& keep) {
  if (items.size() != keep.size())
    internal_fault("per-sample vector length differs from the number of samples");
  std::size_t w = 0;
  for (std::size_t r = 0; r < items.size(); ++r) {
    if (keep[r]) items[w++] = items[r];
  }
  items.resize(w);
}

}  // namespace qvm
