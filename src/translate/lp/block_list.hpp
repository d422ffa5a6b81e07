// A list appended at the end and dropped from the front (the constraints of
// a document: each dropped once it is built), whose entries never move.
// Entries lie in blocks of 64 KiB (a list grown in small chunks costs an
// allocation per few entries); a block's pages are made present when it is
// taken, and it is freed once every entry it has room for is dropped, for
// the memory of what is built next.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include "util/page_memory.hpp"

namespace qvm::translate::lp {

template <typename T>
class BlockList {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  BlockList() = default;
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList() {
    for (T* block : blocks_) free_block(block);
  }

  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }

  // The entry `k` places after the front.
  T& operator[](std::size_t k) { return at(begin_ + k); }
  const T& operator[](std::size_t k) const { return at(begin_ + k); }
  T& front() { return at(begin_); }
  const T& front() const { return at(begin_); }

  // A new entry at the end, value-initialized.
  T& emplace_back() {
    if (end_ == blocks_.size() * kPerBlock) {
      T* block = allocate_block();
      try {
        blocks_.push_back(block);
      } catch (...) {
        free_block(block);
        throw;
      }
    }
    T* entry = ::new (static_cast<void*>(&at(end_))) T();
    ++end_;
    return *entry;
  }

  // Drops the front entry.
  void pop_front() {
    ++begin_;
    if (begin_ % kPerBlock == 0) {
      free_block(blocks_[begin_ / kPerBlock - 1]);
      blocks_[begin_ / kPerBlock - 1] = nullptr;
    }
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(T);

  T& at(std::size_t k) const { return blocks_[k / kPerBlock][k % kPerBlock]; }

  static T* allocate_block() {
    void* block = ::operator new(kPerBlock * sizeof(T));
    make_present_within(block, kPerBlock * sizeof(T));
    return static_cast<T*>(block);
  }
  static void free_block(T* block) noexcept {
    ::operator delete(static_cast<void*>(block));
  }

  std::vector<T*> blocks_;  // null once freed
  std::size_t begin_ = 0;        // the front entry, counted from the first ever appended
  std::size_t end_ = 0;
};

}  // namespace qvm::translate::lp
