/*
 * Turns a linear expression read as three lists into one-variable terms sorted by id. The three
 * lists are a bitset of flagged positions, runs of equal coefficients for those positions, and
 * terms given one by one. A position at or above 2^32 cannot be a variable id, so the caller gets
 * one such position back instead of a term. Terms are appended after whatever the caller's vector
 * already holds.
 */
#include "serializer/dense_linear_lists.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "serializer/wire/list_growth.hpp"

namespace qvm {
namespace {

// Positions below this are variable ids (32 bits).
constexpr std::uint64_t kIdPositions = std::uint64_t{1} << 32;

// Bits [from, to) of a word, 0 <= from < to <= 64.
std::uint64_t bits_between(std::uint64_t from, std::uint64_t to) noexcept {
  // bits_between(3, 6) is 0b111000; to == 64 is handled separately because shifting a 64-bit 1 by
  // 64 is undefined.
  const std::uint64_t below_to = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & ~((std::uint64_t{1} << from) - 1);
}

}  // namespace

void DenseLinearLists::take_term(std::uint64_t position, double value) {
  // Only the first out-of-range position is kept; in-range positions after it are still appended.
  if (position < kIdPositions) {
    wire::append(terms_, OneVarTerm{static_cast<VarId>(position), value});
  } else if (!past_ids_) {
    past_ids_ = position;
  }
}

std::optional<std::uint64_t> DenseLinearLists::append_run_terms(std::vector<OneVarTerm>& out) const {
  const std::uint64_t n = std::min(flags_len_, coefficients_len_);
  std::size_t f = 0;
  std::size_t c = 0;
  // Walks the flag words and the runs together, both ascending. Word 1 covers [64, 128), so a run
  // [100, 200) of 2.5 gives that word's set bits from 100 to 127 the value 2.5; the word is then
  // done because 128 <= 200, and the next word is taken.
  while (f < flags_.size() && c < coefficients_.size()) {
    const FlagWord& word = flags_[f];
    const ValueRun& run = coefficients_[c];
    const std::uint64_t word_begin = word.index * 64;
    const std::uint64_t word_end = word_begin + 64;
    const std::uint64_t from = std::max(word_begin, run.begin);
    if (from >= n) break;  // both lists ascend
    const std::uint64_t to = std::min({word_end, run.end, n});
    if (from < to) {
      for (std::uint64_t bits = word.bits & bits_between(from - word_begin, to - word_begin); bits != 0;
           bits &= bits - 1) {
        const std::uint64_t position = word_begin + static_cast<std::uint64_t>(std::countr_zero(bits));
        // Returns at the first position past the ids, keeping the terms already appended.
        if (position >= kIdPositions) return position;
        wire::append(out, OneVarTerm{static_cast<VarId>(position), run.value});
      }
    }
    if (word_end <= run.end) {
      ++f;
    } else {
      ++c;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> DenseLinearLists::append_terms(std::vector<OneVarTerm>& out) const {
  const std::size_t first = out.size();
  const std::optional<std::uint64_t> run_past_ids = append_run_terms(out);
  const std::size_t settled = out.size();
  wire::make_room(out, terms_.size());
  out.insert(out.end(), terms_.begin(), terms_.end());
  // Both ascend; they interleave only where `active` and `linear` come in
  // several pieces each.
  if (first != settled && settled != out.size()) {
    // Merges the two ascending pieces by id; terms before `first` are left untouched.
    std::inplace_merge(out.begin() + static_cast<std::ptrdiff_t>(first),
                       out.begin() + static_cast<std::ptrdiff_t>(settled), out.end(),
                       [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; });
  }
  // When both sources met a position past the ids, the smaller one is returned.
  if (run_past_ids && past_ids_) return std::min(*run_past_ids, *past_ids_);
  return run_past_ids ? run_past_ids : past_ids_;
}

void DenseLinearLists::append_sparse_terms(std::span<const std::uint32_t> ids,
                                           std::vector<OneVarTerm>& out) const {
  // Coefficient i goes to ids[i], and n stops at the shorter of the id list and the coefficients:
  // 3 ids with runs covering 5 positions give three terms.
  const std::uint64_t n = std::min<std::uint64_t>(ids.size(), coefficients_len_);
  for (const ValueRun& run : coefficients_) {
    if (run.begin >= n) break;
    const std::uint64_t end = std::min(run.end, n);
    for (std::uint64_t i = run.begin; i < end; ++i) {
      wire::append(out, OneVarTerm{ids[static_cast<std::size_t>(i)], run.value});
    }
  }
}

// Counts capacities, not sizes, so it measures what is allocated.
std::size_t DenseLinearLists::held_bytes() const noexcept {
  return flags_.capacity() * sizeof(FlagWord) + terms_.capacity() * sizeof(OneVarTerm) +
         coefficients_.capacity() * sizeof(ValueRun);
}

void DenseLinearLists::clear() noexcept {
  flags_.clear();
  flags_len_ = 0;
  flag_cursor_ = 0;
  terms_.clear();
  past_ids_.reset();
  coefficients_.clear();
  coefficients_len_ = 0;
}

}  // namespace qvm
