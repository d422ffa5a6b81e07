// Addends that wait to be merged into a sorted term list, readable without
// merging them.
//
// The addends are kept in order of addition. A read first sorts the tail
// added since the last read into a run of its own (stably, by key) and then
// merges the newest runs while a run is at least half as long as the one
// before it, so there are O(log n) runs, each sorted, older runs first, and
// every addend takes part in O(log n) merges. A look-up searches each run:
// reads between additions in any order cost O(log^2 n), where merging
// everything before each read would cost the whole list every time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvm::detail {

// Sorts the tail of `items` after the last run into a run and merges runs
// down to the size rule. `ends` holds the end of each run, ascending.
template <typename T, typename KeyFn>
void organize_runs(std::vector<T>& items, std::vector<std::size_t>& ends, KeyFn key) {
  const auto by_key = [&](const T& a, const T& b) { return key(a) < key(b); };
  const std::size_t begin = ends.empty() ? 0 : ends.back();
  if (begin < items.size()) {
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(begin), items.end(), by_key);
    ends.push_back(items.size());
  }
  while (ends.size() >= 2) {
    const std::size_t n = ends.size();
    const std::size_t newest_begin = ends[n - 2];
    const std::size_t older_begin = n >= 3 ? ends[n - 3] : 0;
    if (2 * (ends[n - 1] - newest_begin) < newest_begin - older_begin) break;
    // Stable: addends of the older run come first among equal keys.
    std::inplace_merge(items.begin() + static_cast<std::ptrdiff_t>(older_begin),
                       items.begin() + static_cast<std::ptrdiff_t>(newest_begin),
                       items.begin() + static_cast<std::ptrdiff_t>(ends[n - 1]), by_key);
    ends.erase(ends.end() - 2);
  }
}

// Calls f(item) for every addend under the key k, in order of addition.
// Needs organize_runs since the last addition.
template <typename T, typename KeyFn, typename F>
void for_each_in_runs(const std::vector<T>& items, const std::vector<std::size_t>& ends, std::uint64_t k,
                      KeyFn key, F&& f) {
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = items.begin() + static_cast<std::ptrdiff_t>(end);
    auto it = std::lower_bound(first, last, k, [&](const T& item, std::uint64_t x) { return key(item) < x; });
    for (; it != last && key(*it) == k; ++it) f(*it);
    begin = end;
  }
}

}  // namespace qvm::detail
