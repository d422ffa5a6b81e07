// The linear terms of a document, in blocks of fixed size: appending never
// moves (nor copies) the terms before, and the blocks before a position can
// be freed while the later ones are still read.
//
// A term takes one 32-bit word when its coefficient is 1 or -1 (as most
// coefficients of LP text are), three with any other coefficient, four with
// a symbol of 2^30 or more. A term never spans two blocks: the words a
// block has no room for are skipped. Positions count words.
//
// Each block is mapped from the system on its own and unmapped when freed,
// so freeing the terms of an expression while it is built hands their pages
// back at once. From the allocator, freed blocks would stay with the
// process (its threshold for mapping grows with every large free), and the
// expressions built next take fresh pages all the same.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/terms.hpp"
#include "util/page_memory.hpp"

namespace qvm::translate::lp {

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
      used_ = std::move(other.used_);
      size_ = other.size_;
      released_ = other.released_;
      other.blocks_.clear();
      other.used_.clear();
      other.size_ = 0;
      other.released_ = 0;
    }
    return *this;
  }
  ~TermBlocks() { free_all(); }

  // Appends a term of a symbol (below 2^32).
  void push_back(std::uint32_t symbol, double coefficient) {
    const bool short_symbol = symbol < kShortSymbols;
    const std::uint32_t tag = !short_symbol ? kLongTerm
                              : coefficient == 1.0  ? kPlusOne
                              : coefficient == -1.0 ? kMinusOne
                                                    : kShortTerm;
    const std::size_t words = tag == kPlusOne || tag == kMinusOne ? 1 : tag == kShortTerm ? 3 : 4;
    std::uint32_t* at = room(words);
    if (tag == kLongTerm) {
      at[0] = kLongTerm;
      at[1] = symbol;
      ++at;
    } else {
      at[0] = symbol << 2 | tag;
    }
    if (words > 1) {
      const auto bits = std::bit_cast<std::uint64_t>(coefficient);
      at[1] = static_cast<std::uint32_t>(bits);
      at[2] = static_cast<std::uint32_t>(bits >> 32);
    }
  }

  // Past the last word written.
  std::size_t size() const { return size_; }

  // Calls f(span) for the terms in [begin, end) (positions returned by
  // size()) in order, in pieces of OneVarTerms with the index id_of(symbol).
  // The blocks must not be freed.
  template <typename IdOf, typename F>
  void for_each_span(std::size_t begin, std::size_t end, const IdOf& id_of, F&& f) const {
    OneVarTerm unpacked[kUnpacked];
    std::size_t count = 0;
    std::size_t pos = begin;
    while (pos < end) {
      const std::size_t block = pos / kBlockWords;
      const std::size_t start = block * kBlockWords;
      const std::uint32_t* words = blocks_[block];
      std::size_t at = pos - start;
      const std::size_t stop = std::min(end - start, std::size_t{used_[block]});
      while (at < stop) {
        const std::uint32_t word = words[at];
        const std::uint32_t tag = word & 3;
        if (tag == kPlusOne || tag == kMinusOne) {
          unpacked[count++] = OneVarTerm{id_of(word >> 2), tag == kPlusOne ? 1.0 : -1.0};
          at += 1;
        } else {
          const bool long_term = tag == kLongTerm;
          const std::uint32_t symbol = long_term ? words[at + 1] : word >> 2;
          at += long_term ? 2 : 1;
          const std::uint64_t bits = std::uint64_t{words[at]} | std::uint64_t{words[at + 1]} << 32;
          unpacked[count++] = OneVarTerm{id_of(symbol), std::bit_cast<double>(bits)};
          at += 2;
        }
        if (count == kUnpacked) {
          f(std::span<const OneVarTerm>(unpacked, count));
          count = 0;
        }
      }
      // The words a block had no room for are skipped.
      pos = end - start <= used_[block] ? start + at : start + kBlockWords;
    }
    if (count > 0) f(std::span<const OneVarTerm>(unpacked, count));
  }

  // As for_each_span, and frees each block once its terms were passed to f:
  // for the earliest range still to be read, when no range before it is.
  template <typename IdOf, typename F>
  void consume_spans(std::size_t begin, std::size_t end, const IdOf& id_of, F&& f) {
    // A block at a time, so that each is freed once it is read.
    while (begin < end) {
      const std::size_t next_block = (begin / kBlockWords + 1) * kBlockWords;
      const std::size_t piece_end = std::min(end, next_block);
      for_each_span(begin, piece_end, id_of, f);
      release_before(piece_end);
      begin = piece_end;
    }
  }

  // Frees the blocks that end at or before `position`.
  void release_before(std::size_t position) {
    const std::size_t last = std::min(position / kBlockWords, blocks_.size());
    for (std::size_t b = released_; b < last; ++b) {
      free_block(blocks_[b]);
      blocks_[b] = nullptr;
    }
    released_ = std::max(released_, last);
  }

 private:
  // The low two bits of a term's first word.
  static constexpr std::uint32_t kShortTerm = 0;  // symbol above, coefficient in the next two words
  static constexpr std::uint32_t kPlusOne = 1;    // symbol above, coefficient 1
  static constexpr std::uint32_t kMinusOne = 2;   // symbol above, coefficient -1
  static constexpr std::uint32_t kLongTerm = 3;   // symbol in the next word, then the coefficient
  static constexpr std::uint32_t kShortSymbols = std::uint32_t{1} << 30;

  // 192 KiB of words: few enough mappings for a large document, small
  // enough that the terms still to be read stay close to their count.
  static constexpr std::size_t kBlockWords = 49152;
  static constexpr std::size_t kBlockBytes = kBlockWords * sizeof(std::uint32_t);
  // Terms unpacked at a time for the reader.
  static constexpr std::size_t kUnpacked = 512;

  // Room for `words` words at the end, in one block.
  std::uint32_t* room(std::size_t words) {
    std::size_t in_block = blocks_.empty() ? kBlockWords : size_ - (blocks_.size() - 1) * kBlockWords;
    if (in_block + words > kBlockWords) [[unlikely]] {
      add_block();
      in_block = 0;
    }
    std::uint32_t* at = blocks_.back() + in_block;
    size_ += words;
    used_.back() = static_cast<std::uint32_t>(in_block + words);
    return at;
  }

  // A new last block, the words left in the one before skipped. Out of
  // line: once per block.
  [[gnu::noinline]] void add_block() {
    blocks_.push_back(nullptr);
    used_.push_back(0);
    try {
      blocks_.back() = allocate_block();
    } catch (...) {
      blocks_.pop_back();
      used_.pop_back();
      throw;
    }
    size_ = (blocks_.size() - 1) * kBlockWords;
  }

  // Blocks are filled whole: their pages are made present at once.
  static std::uint32_t* allocate_block() {
    return reinterpret_cast<std::uint32_t*>(map_pages(kBlockBytes, kBlockBytes));
  }

  static void free_block(std::uint32_t* block) noexcept {
    if (block != nullptr) unmap_pages(reinterpret_cast<char*>(block), kBlockBytes);
  }

  void free_all() noexcept {
    for (std::uint32_t* block : blocks_) free_block(block);
    blocks_.clear();
    used_.clear();
    size_ = 0;
    released_ = 0;
  }

  std::vector<std::uint32_t*> blocks_;
  std::vector<std::uint32_t> used_;  // per block: the words written in it
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // blocks before this one are freed
};

}  // namespace qvm::translate::lp
