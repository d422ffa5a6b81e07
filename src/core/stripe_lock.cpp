/*
 * Maps an address to one of 64 static mutexes, so unrelated objects can end up sharing a lock.
 */
#include "core/stripe_lock.hpp"

#include <array>
#include <cstdint>

namespace qvm::detail {

std::mutex& stripe_lock(const void* address) {
  static std::array<std::mutex, 64> locks;
  auto bits = reinterpret_cast<std::uintptr_t>(address);
  // Dropping the low four bits spreads nearby objects: 0x1000 picks stripe 0 and 0x1010 picks
  // stripe 1.
  return locks[(bits >> 4) % locks.size()];
}

}  // namespace qvm::detail
