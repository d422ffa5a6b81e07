// Stable sorting of term buffers by an unsigned 64-bit key: LSD radix sort
// with 16-bit digits (digits that are the same in every key are skipped);
// small inputs use std::stable_sort.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace qvm::detail {

// Vec: std::vector or another vector type with value_type, swap and copies.
template <typename Vec, typename KeyFn>
void stable_sort_by_key(Vec& items, KeyFn key) {
  using T = typename Vec::value_type;
  constexpr std::size_t kSmall = 2048;
  if (items.size() < kSmall) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  // Which digits vary at all.
  std::uint64_t all_or = 0, all_and = ~std::uint64_t{0};
  for (const T& item : items) {
    const std::uint64_t k = key(item);
    all_or |= k;
    all_and &= k;
  }
  const std::uint64_t varying = all_or ^ all_and;
  Vec buffer = items;  // room for every item; its contents are overwritten
  std::vector<std::uint32_t> counts(65536);
  for (int shift = 0; shift < 64; shift += 16) {
    if (((varying >> shift) & 0xFFFF) == 0) continue;
    std::fill(counts.begin(), counts.end(), 0);
    for (const T& item : items) ++counts[(key(item) >> shift) & 0xFFFF];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts) {
      const std::uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const T& item : items) buffer[counts[(key(item) >> shift) & 0xFFFF]++] = item;
    items.swap(buffer);
  }
}

}  // namespace qvm::detail
