#include "util/page_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

// Under the address sanitizer the memory comes from the allocator, which
// the sanitizer watches.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define QVM_PAGES_MAPPED 1
#endif

namespace qvm {
namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{1} << 21;

// The whole 2 MiB stretches of a large buffer are backed by huge pages
// where the system offers them on request: a stretch then costs one fault
// (or one step of making pages present) instead of 512, and its memory
// is charged once. Only advice: without huge pages nothing changes.
void advise_huge_pages(const void* p, std::size_t bytes) noexcept {
#if defined(QVM_PAGES_MAPPED) && defined(MADV_HUGEPAGE)
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (base + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t end = (base + bytes) & ~(kHugePageBytes - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

char* map_pages(std::size_t bytes, std::size_t present) {
#if defined(QVM_PAGES_MAPPED)
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  make_present(static_cast<char*>(p), whole_pages(std::min(present, bytes)));
  return static_cast<char*>(p);
#else
  (void)present;
  return static_cast<char*>(::operator new(bytes));
#endif
}

void make_present(char* p, std::size_t bytes) noexcept {
#if defined(QVM_PAGES_MAPPED) && defined(MADV_POPULATE_WRITE)
  advise_huge_pages(p, bytes);
  // Older systems refuse the advice; their pages come one fault at a time.
  if (bytes > 0) (void)madvise(p, bytes, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

void make_present_within(const void* data, std::size_t bytes) noexcept {
  const auto base = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (base + kPageBytes - 1) / kPageBytes * kPageBytes;
  const std::uintptr_t end = (base + bytes) / kPageBytes * kPageBytes;
  if (end > begin) make_present(reinterpret_cast<char*>(begin), end - begin);
}

void make_room_present(const void* data, std::size_t capacity, std::size_t used,
                       std::size_t coming) noexcept {
  constexpr std::uintptr_t kStretch = std::uintptr_t{1} << 16;
  if (capacity < kLargeRoomBytes || coming == 0 || used >= capacity) return;
  if (used == 0) advise_huge_pages(data, capacity);
  const auto stretch_end = [](std::uintptr_t at) { return (at + kStretch - 1) / kStretch * kStretch; };
  const auto base = reinterpret_cast<std::uintptr_t>(data);
  // Only the pages wholly inside the buffer.
  const std::uintptr_t first = (base + kPageBytes - 1) / kPageBytes * kPageBytes;
  const std::uintptr_t last = (base + capacity) / kPageBytes * kPageBytes;
  // Up to the end of the stretch where `used` ends, an earlier part's call
  // made the pages present (all of them, for the first part).
  const std::uintptr_t begin = std::max(first, used == 0 ? base : stretch_end(base + used));
  const std::uintptr_t end = std::min(last, stretch_end(base + used + std::min(coming, capacity - used)));
  if (end > begin) make_present(reinterpret_cast<char*>(begin), end - begin);
}

void PresentAhead::advance(const void* data, std::size_t capacity, std::size_t used) noexcept {
  if (data != data_) {
    // A new buffer (or one that moved): its pages may all be fresh.
    data_ = data;
    present_ = 0;
    advise_huge_pages(data, capacity);
  }
  const std::size_t target = std::min(capacity, std::max(used, present_) + kStretch);
  const auto base = reinterpret_cast<std::uintptr_t>(data);
  // Whole pages within the buffer, from the one where the part made
  // present ends up to the end of the stretch.
  const std::uintptr_t first_whole = (base + kPageBytes - 1) / kPageBytes * kPageBytes;
  const std::uintptr_t begin = std::max(first_whole, (base + present_) / kPageBytes * kPageBytes);
  const std::uintptr_t end = (base + target) / kPageBytes * kPageBytes;
  if (end > begin) make_present(reinterpret_cast<char*>(begin), end - begin);
  present_ = target;
}

void unmap_pages(char* p, std::size_t bytes) noexcept {
#if defined(QVM_PAGES_MAPPED)
  (void)munmap(p, bytes);
#else
  (void)bytes;
  ::operator delete(p);
#endif
}

}  // namespace qvm
