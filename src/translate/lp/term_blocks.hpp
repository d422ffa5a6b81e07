// The linear terms of a document, in blocks of fixed size: appending never
// moves (nor copies) the terms before, and the blocks before a position can
// be freed while the later ones are still read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/terms.hpp"

namespace qvm::translate::lp {

class TermBlocks {
 public:
  void push_back(const OneVarTerm& term) {
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique_for_overwrite<OneVarTerm[]>(kBlock));
    blocks_[size_ / kBlock][size_ % kBlock] = term;
    ++size_;
  }

  std::size_t size() const { return size_; }

  // Calls f(span) for the pieces of [begin, end) that lie in one block each,
  // in order. The blocks must not be freed.
  template <typename F>
  void for_each_span(std::size_t begin, std::size_t end, F&& f) const {
    while (begin < end) {
      const std::size_t in_block = begin % kBlock;
      const std::size_t count = std::min(end - begin, kBlock - in_block);
      f(std::span<const OneVarTerm>(blocks_[begin / kBlock].get() + in_block, count));
      begin += count;
    }
  }

  // Calls f(term) for every term of the blocks not freed.
  template <typename F>
  void for_each_mutable(F&& f) {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      if (!blocks_[b]) continue;
      const std::size_t count = std::min(kBlock, size_ - b * kBlock);
      for (std::size_t k = 0; k < count; ++k) f(blocks_[b][k]);
    }
  }

  // Frees the blocks that end at or before `position`.
  void release_before(std::size_t position) {
    for (std::size_t b = 0; b < position / kBlock && b < blocks_.size(); ++b) blocks_[b].reset();
  }

 private:
  // Just under 64 KiB of terms: the allocator merges its free lists on every
  // release of a block of 64 KiB or more.
  static constexpr std::size_t kBlock = 4000;

  std::vector<std::unique_ptr<OneVarTerm[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace qvm::translate::lp
