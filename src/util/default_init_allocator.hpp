// An allocator whose value-less construction default-initialises: a vector
// of trivial elements grown by resize() leaves the new elements unwritten,
// for callers that write them in place right after (no clearing pass, and
// room that is never used is never touched).
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace qvm {

template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() noexcept = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* p) noexcept(noexcept(U())) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace qvm
