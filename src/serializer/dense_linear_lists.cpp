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
  const std::uint64_t below_to = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & ~((std::uint64_t{1} << from) - 1);
}

}  // namespace

void DenseLinearLists::add_flag(bool flag) {
  if (flag) {
    const std::uint64_t index = flags_len_ / 64;
    if (flags_.empty() || flags_.back().index != index) wire::append(flags_, FlagWord{index, 0});
    flags_.back().bits |= std::uint64_t{1} << (flags_len_ % 64);
  }
  ++flags_len_;
}

bool DenseLinearLists::flag_at(std::uint64_t position) noexcept {
  const std::uint64_t index = position / 64;
  while (flag_cursor_ < flags_.size() && flags_[flag_cursor_].index < index) ++flag_cursor_;
  return flag_cursor_ < flags_.size() && flags_[flag_cursor_].index == index &&
         ((flags_[flag_cursor_].bits >> (position % 64)) & 1) != 0;
}

void DenseLinearLists::add_coefficient(double value) {
  const std::uint64_t position = coefficients_len_++;
  if (value == 0.0) return;
  ValueRun* const last = coefficients_.empty() ? nullptr : &coefficients_.back();
  const bool follows = last != nullptr && last->end == position;
  if (drop_unflagged_ && position < flags_len_ && !flag_at(position)) {
    // No term can come of it: a run may cover it, so that flags that
    // alternate do not split the run of the values under the true ones.
    if (follows) ++last->end;
    return;
  }
  if (follows && std::memcmp(&last->value, &value, sizeof value) == 0) {
    ++last->end;
    return;
  }
  wire::append(coefficients_, ValueRun{position, position + 1, value});
}

std::optional<std::uint64_t> DenseLinearLists::append_terms(std::vector<OneVarTerm>& out) const {
  const std::uint64_t n = std::min(flags_len_, coefficients_len_);
  std::size_t f = 0;
  std::size_t c = 0;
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

void DenseLinearLists::append_sparse_terms(std::span<const std::uint32_t> ids,
                                           std::vector<OneVarTerm>& out) const {
  const std::uint64_t n = std::min<std::uint64_t>(ids.size(), coefficients_len_);
  for (const ValueRun& run : coefficients_) {
    if (run.begin >= n) break;
    const std::uint64_t end = std::min(run.end, n);
    for (std::uint64_t i = run.begin; i < end; ++i) {
      wire::append(out, OneVarTerm{ids[static_cast<std::size_t>(i)], run.value});
    }
  }
}

std::size_t DenseLinearLists::held_bytes() const noexcept {
  return flags_.capacity() * sizeof(FlagWord) + coefficients_.capacity() * sizeof(ValueRun);
}

void DenseLinearLists::clear() noexcept {
  flags_.clear();
  flags_len_ = 0;
  flag_cursor_ = 0;
  coefficients_.clear();
  coefficients_len_ = 0;
}

}  // namespace qvm
