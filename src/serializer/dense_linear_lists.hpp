// The dense lists of a SerExpression, `active` (a flag per id) and `linear`
// (a coefficient per id), as both message readers read them, and the linear
// terms they give: the entries under a true flag, below the shorter list's
// length, whose coefficient is not 0.0.
//
// The lists are never built, so they cost memory in what they hold, not in
// their length (a model of 40k constraints writes billions of zero
// entries). Runs of zeros pass as counts. True flags are kept as the 64-bit
// words that hold one, 16 bytes each with the word's place: at most twice a
// bitset of the list, and nothing for runs of false. Non-zero coefficients
// are kept as runs of equal values; one whose flag is already known to be
// false is dropped, so with `active` written first, as the writer does, only
// the runs of those under a true flag are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/terms.hpp"

namespace qvm {

class DenseLinearLists {
 public:
  // `drop_unflagged`: drop a coefficient whose flag is known to be false.
  // Off where the coefficients may be taken without the flags (layout 1's
  // sparse form).
  explicit DenseLinearLists(bool drop_unflagged = true) noexcept : drop_unflagged_(drop_unflagged) {}

  // The next entries of `active`.
  void add_false_flags(std::uint64_t count) noexcept { flags_len_ += count; }
  void add_flag(bool flag);
  // The next entries of `linear`.
  void add_zero_coefficients(std::uint64_t count) noexcept { coefficients_len_ += count; }
  void add_coefficient(double value);

  // The terms, appended to `out` by ascending id. Ids have 32 bits, so a
  // term at a later position belongs to no environment: the terms end
  // before the first such one, whose position is returned, to be refused
  // once the terms before it are checked.
  std::optional<std::uint64_t> append_terms(std::vector<OneVarTerm>& out) const;
  // Layout 1's sparse form: the coefficient at position i belongs to
  // ids[i], for i below the shorter length; the terms in that order.
  void append_sparse_terms(std::span<const std::uint32_t> ids, std::vector<OneVarTerm>& out) const;

  // The bytes held for the flags and coefficients.
  std::size_t held_bytes() const noexcept;
  // Empty lists; the memory is kept for the next message.
  void clear() noexcept;

 private:
  // The flags [64 index, 64 index + 64), bit k for 64 index + k.
  struct FlagWord {
    std::uint64_t index;
    std::uint64_t bits;
  };
  // Positions [begin, end) holding `value`.
  struct ValueRun {
    std::uint64_t begin, end;
    double value;
  };

  // Whether the flag at `position` (below flags_len_, at or after the last
  // one asked for) is true.
  bool flag_at(std::uint64_t position) noexcept;

  bool drop_unflagged_;
  std::vector<FlagWord> flags_;
  std::uint64_t flags_len_ = 0;
  std::size_t flag_cursor_ = 0;  // where flag_at's search starts
  std::vector<ValueRun> coefficients_;
  std::uint64_t coefficients_len_ = 0;
};

}  // namespace qvm
