// Growth of the lists a decoder fills from stored bytes. A blob of a few
// kilobytes can decompress into gigabytes of message, and every list read
// from it grows with it; a list that would outgrow the memory the system can
// still give is refused with std::bad_alloc (MemoryError in Python) before it
// takes that memory, instead of growing until the system ends the process.
//
// Only growth to kMeasuredFromBytes or more is measured against the system
// (util/available_memory.hpp); a list grows geometrically, so that happens a
// few times per list, never per element.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "util/available_memory.hpp"

namespace qvm::wire {

// The bytes of a buffer for `count` elements of `list`.
template <typename List>
std::size_t buffer_bytes(const List&, std::size_t count) noexcept {
  return count * sizeof(typename List::value_type);
}
inline std::size_t buffer_bytes(const std::vector<bool>&, std::size_t count) noexcept { return count / 8; }

// Room in `list` for `extra` more elements (a vector or a string): its
// capacity at least doubles when it grows, and growth the memory cannot hold
// is refused.
template <typename List>
void make_room(List& list, std::size_t extra) {
  const std::size_t wanted = list.size() + extra;
  if (wanted <= list.capacity()) return;
  const std::size_t capacity = std::max(wanted, list.capacity() * 2);
  refuse_beyond_memory(buffer_bytes(list, capacity));
  list.reserve(capacity);
}

// push_back, its growth guarded.
template <typename List, typename Value>
void append(List& list, Value&& value) {
  if (list.size() == list.capacity()) [[unlikely]] make_room(list, 1);
  list.push_back(std::forward<Value>(value));
}

}  // namespace qvm::wire
