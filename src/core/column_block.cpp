#include "core/column_block.hpp"

#include <cstdint>
#include <limits>
#include <new>

#include "error/internal_fault.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QVM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVM_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(QVM_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace qvm {
namespace {

constexpr std::size_t kRunAlignValues = 64 / sizeof(double);
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Below this, one allocation from the heap, whose allocator keeps memory of
// this size for the next allocation (so repeated builds reuse pages already
// mapped); from here on it would map and unmap fresh memory every time.
constexpr std::size_t kMapFromBytes = std::size_t{32} << 20;
// Below this, page faults cost less than asking for the pages at once.
constexpr std::size_t kFaultInFromBytes = std::size_t{64} << 10;

#if defined(QVM_ADDRESS_SANITIZER)
// Under the address sanitizer every run is followed by poisoned values and
// blocks always come from the heap, so a write past a run is reported.
constexpr std::size_t kGuardValues = kRunAlignValues;
constexpr bool kMayMap = false;
#else
constexpr std::size_t kGuardValues = 0;
constexpr bool kMayMap = true;
#endif

void poison(const void* at, std::size_t bytes) {
#if defined(QVM_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

void unpoison(const void* at, std::size_t bytes) {
#if defined(QVM_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

std::size_t page_size() {
#if defined(__linux__)
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page != 0 && (page & (page - 1)) == 0 ? page : 4096;
#else
  return 4096;
#endif
}

std::uintptr_t round_up(std::uintptr_t v, std::uintptr_t to) { return (v + to - 1) & ~(to - 1); }
std::uintptr_t round_down(std::uintptr_t v, std::uintptr_t to) { return v & ~(to - 1); }

// One call instead of one fault per page for the whole pages of
// [first, first + bytes): every value is about to be written.
void fault_in(void* first, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const std::uintptr_t begin = round_up(reinterpret_cast<std::uintptr_t>(first), page_size());
  const std::uintptr_t end = round_down(reinterpret_cast<std::uintptr_t>(first) + bytes, page_size());
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)first;
  (void)bytes;
#endif
}

// Anonymous memory of at least `bytes`, starting on a large-page boundary,
// asked for large pages and faulted in for writing; nothing when the
// system does not give it. Hints the system does not know are ignored.
void* map_block(std::size_t bytes, std::size_t& mapped) {
#if defined(__linux__)
  mapped = bytes + kLargePage;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  void* first = reinterpret_cast<void*>(round_up(reinterpret_cast<std::uintptr_t>(base), kLargePage));
#if defined(MADV_HUGEPAGE)
  (void)madvise(first, bytes, MADV_HUGEPAGE);
#endif
  fault_in(first, bytes);
  return base;
#else
  (void)bytes;
  mapped = 0;
  return nullptr;
#endif
}

}  // namespace

std::shared_ptr<ColumnBlock> ColumnBlock::allocate(std::size_t runs, std::size_t capacity) {
  return std::shared_ptr<ColumnBlock>(new ColumnBlock(runs, capacity));
}

ColumnBlock::ColumnBlock(std::size_t runs, std::size_t capacity)
    : runs_(runs), capacity_(capacity), held_(runs) {
  constexpr std::size_t kMaxValues = std::numeric_limits<std::size_t>::max() / sizeof(double) / 2;
  if (capacity > kMaxValues) throw std::bad_alloc();
  stride_ = round_up(capacity, kRunAlignValues) + kGuardValues;
  std::size_t values = 0;
  if (__builtin_mul_overflow(stride_, runs, &values) || values > kMaxValues) throw std::bad_alloc();
  bytes_ = values * sizeof(double);
  if (bytes_ == 0) return;
  states_.assign(runs_, RunState::Held);
  if (kMayMap && bytes_ >= kMapFromBytes) {
    std::size_t mapped = 0;
    if (void* base = map_block(bytes_, mapped)) {
      base_ = base;
      allocated_ = mapped;
      mapped_ = true;
      first_ = reinterpret_cast<double*>(round_up(reinterpret_cast<std::uintptr_t>(base), kLargePage));
      return;
    }
  }
  base_ = ::operator new(bytes_, std::align_val_t{64});
  allocated_ = bytes_;
  first_ = static_cast<double*>(base_);
  if (bytes_ >= kFaultInFromBytes) fault_in(first_, bytes_);
  if (kGuardValues != 0) {
    for (std::size_t r = 0; r < runs_; ++r) {
      poison(first_ + r * stride_ + capacity_, (stride_ - capacity_) * sizeof(double));
    }
  }
}

ColumnBlock::~ColumnBlock() {
  if (base_ == nullptr) return;
#if defined(__linux__)
  if (mapped_) {
    munmap(base_, allocated_);
    return;
  }
#endif
  unpoison(base_, allocated_);
  ::operator delete(base_, std::align_val_t{64});
}

double* ColumnBlock::run(std::size_t index) const {
  if (index >= runs_) internal_fault("column block run out of range");
  return first_ == nullptr ? nullptr : first_ + index * stride_;
}

void ColumnBlock::give_back(double* run) {
  if (run == nullptr) return;  // a block without memory
  poison(run, capacity_ * sizeof(double));
  const std::lock_guard<std::mutex> lock(returned_lock_);
  // Holders call this from their destructors: nothing here may throw, and a
  // run that is not held is left alone.
  const auto index = static_cast<std::size_t>(run - first_) / stride_;
  if (index >= runs_ || states_[index] != RunState::Held || held_ == 0) return;
  states_[index] = RunState::Waiting;
  --held_;
  ++waiting_;
  // The last holder leaves everything to the destructor; heap blocks give
  // nothing back early.
  if (held_ == 0 || !mapped_) return;
  if (waiting_ >= held_) release_returned();
}

void ColumnBlock::release_returned() {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const std::size_t page = page_size();
  for (std::size_t r = 0; r < runs_;) {
    if (states_[r] != RunState::Waiting) {
      ++r;
      continue;
    }
    const std::size_t first = r;
    for (; r < runs_ && states_[r] == RunState::Waiting; ++r) states_[r] = RunState::Released;
    const double* from = first_ + first * stride_;
    const double* to = first_ + (r - 1) * stride_ + capacity_;
    const auto begin = round_up(reinterpret_cast<std::uintptr_t>(from), page);
    const auto end = round_down(reinterpret_cast<std::uintptr_t>(to), page);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
#endif
  waiting_ = 0;
}

}  // namespace qvm
