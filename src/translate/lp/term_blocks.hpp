// The linear terms of a document, in blocks of fixed size: appending never
// moves (nor copies) the terms before, and the blocks before a position can
// be freed while the later ones are still read. A term takes twelve bytes
// here (no padding after its index); it is read back as a OneVarTerm.
//
// Each block is mapped from the system on its own and unmapped when freed,
// so freeing the terms of an expression while it is built hands their pages
// back at once. From the allocator, freed blocks would stay with the
// process (its threshold for mapping grows with every large free), and the
// expressions built next take fresh pages all the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/terms.hpp"

namespace qvm::translate::lp {

struct [[gnu::packed]] PackedTerm {
  VarId idx;
  double bias;
};
static_assert(sizeof(PackedTerm) == 12);

class TermBlocks {
 public:
  TermBlocks() = default;
  TermBlocks(const TermBlocks&) = delete;
  TermBlocks& operator=(const TermBlocks&) = delete;
  TermBlocks(TermBlocks&& other) noexcept { *this = std::move(other); }
  TermBlocks& operator=(TermBlocks&& other) noexcept {
    if (this != &other) {
      free_all();
      blocks_ = std::move(other.blocks_);
      size_ = other.size_;
      released_ = other.released_;
      other.blocks_.clear();
      other.size_ = 0;
      other.released_ = 0;
    }
    return *this;
  }
  ~TermBlocks() { free_all(); }

  void push_back(const OneVarTerm& term) {
    if (size_ == blocks_.size() * kBlock) {
      blocks_.push_back(nullptr);
      try {
        blocks_.back() = allocate_block();
      } catch (...) {
        blocks_.pop_back();
        throw;
      }
    }
    blocks_[size_ / kBlock][size_ % kBlock] = PackedTerm{term.idx, term.bias};
    ++size_;
  }

  std::size_t size() const { return size_; }

  // Calls f(span) for pieces of [begin, end) in order, each of OneVarTerms
  // unpacked from one block. The blocks must not be freed.
  template <typename F>
  void for_each_span(std::size_t begin, std::size_t end, F&& f) const {
    OneVarTerm unpacked[kUnpacked];
    while (begin < end) {
      const std::size_t in_block = begin % kBlock;
      const std::size_t count = std::min({end - begin, kBlock - in_block, kUnpacked});
      const PackedTerm* from = blocks_[begin / kBlock] + in_block;
      for (std::size_t k = 0; k < count; ++k) unpacked[k] = OneVarTerm{from[k].idx, from[k].bias};
      f(std::span<const OneVarTerm>(unpacked, count));
      begin += count;
    }
  }

  // As for_each_span, and frees each block once its last term was passed to
  // f: for the earliest range still to be read, when no range before it is.
  template <typename F>
  void consume_spans(std::size_t begin, std::size_t end, F&& f) {
    std::size_t at = begin;
    for_each_span(begin, end, [&](std::span<const OneVarTerm> piece) {
      f(piece);
      at += piece.size();
      release_before(at);
    });
  }

  // Calls f(term) for every term of the blocks not freed.
  template <typename F>
  void for_each_mutable(F&& f) {  // f(PackedTerm&)
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      if (blocks_[b] == nullptr) continue;
      const std::size_t count = std::min(kBlock, size_ - b * kBlock);
      for (std::size_t k = 0; k < count; ++k) f(blocks_[b][k]);
    }
  }

  // Frees the blocks that end at or before `position`.
  void release_before(std::size_t position) {
    const std::size_t last = std::min(position / kBlock, blocks_.size());
    for (std::size_t b = released_; b < last; ++b) {
      free_block(blocks_[b]);
      blocks_[b] = nullptr;
    }
    released_ = std::max(released_, last);
  }

 private:
  // 192 KiB of terms: few enough mappings for a large document, small
  // enough that the terms still to be read stay close to their count.
  static constexpr std::size_t kBlock = 16384;
  static constexpr std::size_t kBlockBytes = kBlock * sizeof(PackedTerm);
  // Terms unpacked at a time for the reader.
  static constexpr std::size_t kUnpacked = 512;

  static PackedTerm* allocate_block() {
#if defined(__linux__)
    void* p = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<PackedTerm*>(p);
#else
    return static_cast<PackedTerm*>(::operator new(kBlockBytes));
#endif
  }

  static void free_block(PackedTerm* block) noexcept {
    if (block == nullptr) return;
#if defined(__linux__)
    (void)munmap(block, kBlockBytes);
#else
    ::operator delete(block);
#endif
  }

  void free_all() noexcept {
    for (PackedTerm* block : blocks_) free_block(block);
    blocks_.clear();
    size_ = 0;
    released_ = 0;
  }

  std::vector<PackedTerm*> blocks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // blocks before this one are freed
};

}  // namespace qvm::translate::lp
