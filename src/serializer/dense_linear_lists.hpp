// The dense lists of a SerExpression, `active` (a flag per id) and `linear`
// (a coefficient per id), as both message readers read them, and the linear
// terms they give: the entries under a true flag, below the shorter list's
// length, whose coefficient is not 0.0.
//
// The lists are never built, so they cost memory in what they hold, not in
// their length (a model of 40k constraints writes billions of zero
// entries). Runs of zeros pass as counts. True flags are kept as the 64-bit
// words that hold one, 16 bytes each with the word's place: at most twice a
// bitset of the list, and nothing for runs of false. A non-zero coefficient
// whose flag is already known (`active` comes first, as the writer puts it)
// is settled at once: a term, or nothing; others are kept as runs of equal
// values until the flags are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/terms.hpp"
#include "serializer/wire/list_growth.hpp"

namespace qvm {

// Whether the coefficients count only under their flags, so that one whose
// flag is already known is settled at once (a term, or nothing), or may
// also be taken without the flags (layout 1's sparse form).
enum class CoefficientUse : std::uint8_t { UnderFlags, AlsoWithoutFlags };

class DenseLinearLists {
 public:
  explicit DenseLinearLists(CoefficientUse use = CoefficientUse::UnderFlags) noexcept
      : settle_known_(use == CoefficientUse::UnderFlags) {}

  // Reads an `active` field from a message reader (the buffer's or the
  // stream's: both pass runs of zeros as counts).
  template <typename MessageReader>
  void read_active(MessageReader& r) {
    r.read_bool_runs(
        "active", [this](std::uint64_t count) { add_false_flags(count); }, [this](bool flag) { add_flag(flag); });
  }
  // Reads a `linear` field, named `field_name`, the same way.
  template <typename MessageReader>
  void read_linear(MessageReader& r, std::string_view field_name) {
    r.read_double_runs(
        field_name, [this](std::uint64_t count) { add_zero_coefficients(count); },
        [this](double value) { add_coefficient(value); });
  }

  // The next entries of `active`.
  void add_false_flags(std::uint64_t count) noexcept { flags_len_ += count; }
  void add_flag(bool flag) {
    if (flag) {
      const std::uint64_t index = flags_len_ / 64;
      if (flags_.empty() || flags_.back().index != index) wire::append(flags_, FlagWord{index, 0});
      flags_.back().bits |= std::uint64_t{1} << (flags_len_ % 64);
    }
    ++flags_len_;
  }
  // The next entries of `linear`.
  void add_zero_coefficients(std::uint64_t count) noexcept { coefficients_len_ += count; }
  void add_coefficient(double value) {
    const std::uint64_t position = coefficients_len_++;
    if (value == 0.0) return;
    if (settle_known_ && position < flags_len_) {
      if (flag_at(position)) take_term(position, value);
      return;
    }
    if (!coefficients_.empty()) {
      ValueRun& last = coefficients_.back();
      if (last.end == position && std::memcmp(&last.value, &value, sizeof value) == 0) {
        ++last.end;
        return;
      }
    }
    wire::append(coefficients_, ValueRun{position, position + 1, value});
  }

  // The terms, appended to `out` by ascending id. Ids have 32 bits, so a
  // term at a later position belongs to no environment: such terms are
  // left out, and the first one's position is returned, to be refused once
  // the terms are checked.
  std::optional<std::uint64_t> append_terms(std::vector<OneVarTerm>& out) const;
  // Layout 1's sparse form: the coefficient at position i belongs to
  // ids[i], for i below the shorter length; the terms in that order.
  void append_sparse_terms(std::span<const std::uint32_t> ids, std::vector<OneVarTerm>& out) const;

  // The bytes held for the flags, terms and coefficients.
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
  bool flag_at(std::uint64_t position) noexcept {
    const std::uint64_t index = position / 64;
    while (flag_cursor_ < flags_.size() && flags_[flag_cursor_].index < index) ++flag_cursor_;
    return flag_cursor_ < flags_.size() && flags_[flag_cursor_].index == index &&
           ((flags_[flag_cursor_].bits >> (position % 64)) & 1) != 0;
  }
  void take_term(std::uint64_t position, double value);
  // The terms of the runs, appended to `out`; the first position past the
  // ids among them.
  std::optional<std::uint64_t> append_run_terms(std::vector<OneVarTerm>& out) const;

  bool settle_known_;
  std::vector<FlagWord> flags_;
  std::uint64_t flags_len_ = 0;
  std::size_t flag_cursor_ = 0;  // where flag_at's search starts
  // Settled: the terms by ascending id, and the first position past the ids.
  std::vector<OneVarTerm> terms_;
  std::optional<std::uint64_t> past_ids_;
  // Not settled yet.
  std::vector<ValueRun> coefficients_;
  std::uint64_t coefficients_len_ = 0;
};

}  // namespace qvm
