// The names an LP text uses, each numbered once, in order of first meeting.
//
// Names are numbered in batches (the identifiers of many expressions, the
// words of a type list): the table slots of a group of names are fetched
// from memory together, so that the misses of a large table overlap instead
// of following one another. Files list their names in the same order
// section after section, so the name that followed the previous one last
// time is tried first, without hashing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "translate/lp/huge_page_allocator.hpp"

namespace qvm::translate::lp {

class LpSymbols {
 public:
  // numbers[i] := the number of names[i], entering the names not met yet in
  // order. The views must outlive the table.
  void intern(std::span<const std::string_view> names, std::span<std::uint32_t> numbers);
  std::uint32_t intern(std::string_view name);

  std::string_view name(std::uint32_t number) const { return names_[number]; }
  const std::vector<std::string_view>& names() const { return names_; }
  std::size_t size() const { return names_.size(); }

  // Frees the lookup index once no more names are numbered; the names stay.
  void release_index();
  // Frees the names as well.
  void release_names();

  static constexpr std::uint32_t kMissing = UINT32_MAX;

 private:
  // A name of at most seven bytes is held in its slot whole (its key), so
  // that finding it reads the slot alone; a longer name (key kLongName) is
  // compared with the entry of its number where the hashes match.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t hash = 0;
    std::uint32_t number = kMissing;
  };
  static constexpr std::uint64_t kLongName = UINT64_MAX;

  // The hash and the key of a name.
  struct Probe {
    std::uint64_t key;
    std::uint32_t hash;
  };
  static Probe probe_of(std::string_view name);
  // Room for `more` names without growing.
  void reserve(std::size_t more);
  void grow();
  // Brings the slots, the candidate entries and their names of a group into
  // the cache, ahead of the lookups.
  void prefetch(std::span<const std::string_view> names, const Probe* probes) const;
  // Whether the slot holds the name of the probe.
  bool holds(const Slot& slot, std::string_view name, const Probe& probe) const {
    return slot.hash == probe.hash && slot.key == probe.key &&
           (probe.key != kLongName || names_[slot.number] == name);
  }
  std::uint32_t find_or_enter(std::string_view name, const Probe& probe);
  // The guessed number of `name`, or kMissing.
  std::uint32_t guess(std::string_view name);
  void remember(std::uint32_t number);

  template <typename T>
  using Table = std::vector<T, HugePageAllocator<T>>;

  Table<Slot> slots_;
  std::vector<std::string_view> names_;
  Table<std::uint32_t> next_;  // per number: the number met after it last
  std::size_t mask_ = 0;
  std::uint32_t last_ = kMissing;
  std::size_t guessed_in_a_row_ = 0;
  // Guesses skipped after wrong ones: the interval doubles with each wrong
  // guess and drops to none with a right one.
  static constexpr std::uint32_t kMaxGuessInterval = 1023;
  std::uint32_t guess_interval_ = 0;
  std::uint32_t skip_guesses_ = 0;
};

}  // namespace qvm::translate::lp
