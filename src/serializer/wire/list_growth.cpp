/*
 * Decides whether a list may grow to a given byte size, measuring it against an assumed figure of
 * free memory or the one the system reports.
 */
#include "serializer/wire/list_growth.hpp"

#include <atomic>
#include <new>

#include "util/available_memory.hpp"

namespace qvm::wire {
namespace {

// 0: ask the system.
std::atomic<std::size_t> g_assumed_available{0};

std::size_t memory_left() noexcept {
  const std::size_t assumed = g_assumed_available.load(std::memory_order_relaxed);
  return assumed != 0 ? assumed : available_memory_bytes();
}

}  // namespace

void refuse_growth_beyond_memory(std::size_t bytes) {
  if (bytes >= kMeasuredGrowthBytes && bytes > memory_left()) throw std::bad_alloc();
}

// Replaces the assumed figure for the object's lifetime and restores the earlier one, zero
// included, on destruction.
AssumedAvailableMemory::AssumedAvailableMemory(std::size_t bytes)
    : previous_(g_assumed_available.exchange(bytes, std::memory_order_relaxed)) {}

AssumedAvailableMemory::~AssumedAvailableMemory() {
  g_assumed_available.store(previous_, std::memory_order_relaxed);
}

}  // namespace qvm::wire
