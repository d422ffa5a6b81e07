// An allocator for large tables read at random (hash tables of names): a
// table of several megabytes is asked to be backed by huge pages where the
// system offers them on request, so that random reads into it do not miss
// the address translation cache at nearly every step, and its first writes
// fault once per huge page instead of once per page. Elsewhere it is the
// default allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qvm {

template <typename T>
class LargeTableAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = LargeTableAllocator<U>;
  };

  LargeTableAllocator() noexcept = default;
  template <typename U>
  LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    advise(p, n * sizeof(T));
    return p;
  }

 protected:
  static void advise([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    if (bytes < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    // Only advice: a refusal leaves ordinary pages.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  }
};

template <typename T, typename U>
bool operator==(const LargeTableAllocator<T>&, const LargeTableAllocator<U>&) noexcept {
  return true;
}

// The same, for tables whose empty slot is all zero bytes: room comes from
// calloc, which takes fresh pages from the system (already cleared) without
// clearing them again, and a slot made without a value keeps those zeros.
// The table type must be one that such bytes make (an implicit-lifetime
// type whose value-initialised form is all zeros).
template <typename T>
class ZeroedLargeTableAllocator : public LargeTableAllocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = ZeroedLargeTableAllocator<U>;
  };

  ZeroedLargeTableAllocator() noexcept = default;
  template <typename U>
  ZeroedLargeTableAllocator(const ZeroedLargeTableAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    this->advise(p, n * sizeof(T));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace qvm
