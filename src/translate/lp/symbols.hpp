// The names an LP text uses, each numbered once, in order of first meeting.
//
// Names are numbered in batches (the identifiers of many expressions, the
// words of a type list): the table slots of a group of names are fetched
// from memory together, so that the misses of a large table overlap instead
// of following one another. Files list their names in the same order
// section after section, so the name that followed the previous one last
// time is tried first, without hashing.
//
// The table keeps its own copy of each name, one after another in one
// arena, so that the text the names were found in can be freed once it is
// read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "translate/lp/numbered_names.hpp"
#include "util/page_memory.hpp"

namespace qvm::translate::lp {

class LpSymbols {
 public:
  LpSymbols() : starts_(1, 0) {}

  // numbers[i] := the number of names[i], entering the names not met yet in
  // order (their text copied).
  void intern(std::span<const std::string_view> names, std::span<std::uint32_t> numbers);
  std::uint32_t intern(std::string_view name);

  std::string_view name(std::uint32_t number) const {
    return std::string_view(arena_.get() + starts_[number], starts_[number + 1] - starts_[number]);
  }
  std::size_t size() const { return starts_.size() - 1; }
  // The bytes of all names together.
  std::size_t name_bytes() const { return starts_.back(); }

  // Room for names of this many bytes in all, so that the arena is never
  // copied while it grows (pages not yet written take no memory).
  void reserve_name_bytes(std::size_t bytes);

  // Names of the form <prefix><number> may take arrays of this many bytes in
  // all (none by default): a bound that depends on the text only.
  void allow_numbered_names(std::size_t bytes) { numbered_ = NumberedNames(bytes); }

  // The numbers in byte-wise ascending order of their names (a prefix
  // before every longer name). Needs the lookup index.
  std::vector<std::uint32_t> byte_order() const;

  // Frees the lookup index once no more names are numbered; the names stay.
  void release_index();
  // Frees the names as well.
  void release_names();

  static constexpr std::uint32_t kMissing = UINT32_MAX;

 private:
  // A name of at most seven bytes is held in its slot whole (its key), so
  // that finding it reads the slot alone; a longer name (key kLongName) is
  // compared with the entry of its number where the hashes match. An empty
  // slot is all zeros (entry 0), so that a new table comes zeroed from the
  // allocator.
  struct Slot {
    std::uint64_t key;
    std::uint32_t hash;
    std::uint32_t entry;  // the number plus one; 0 for an empty slot
  };
  static constexpr std::uint64_t kLongName = UINT64_MAX;

  // The hash and the key of a name.
  struct Probe {
    std::uint64_t key;
    std::uint32_t hash;
  };
  static Probe probe_of(std::string_view name);

  struct FreeSlots {
    void operator()(Slot* slots) const noexcept;
  };

  static_assert(sizeof(Slot) == 16);
  static constexpr std::size_t kCacheLine = 64;
  static constexpr std::size_t kSlotsPerLine = kCacheLine / sizeof(Slot);
  // Slots aligned to cache lines, all zeros.
  static Slot* allocate_slots(std::size_t count);
  // Where the probe chain of a hash starts: the start of a cache line, so
  // that a chain leaves its first line only once that line is full.
  std::size_t home(std::uint32_t hash) const { return hash & mask_ & ~(kSlotsPerLine - 1); }
  // Room for `more` names without growing.
  void reserve(std::size_t more);
  void grow();
  // The number of the name, entering it when it is new.
  std::uint32_t find_or_enter(std::string_view name, const Probe& probe);
  // Whether the slot holds the name of the probe.
  bool holds(const Slot& slot, std::string_view name, const Probe& probe) const {
    return slot.hash == probe.hash && slot.key == probe.key &&
           (probe.key != kLongName || this->name(slot.entry - 1) == name);
  }
  // The numbering of the names at the given positions, with the table
  // fetched ahead.
  void intern_hashed(std::span<const std::string_view> names, std::span<std::uint32_t> numbers,
                     std::span<const std::uint32_t> positions);
  // For a long name: its candidate entry, then that entry's name, fetched
  // ahead (the slots of the probe must be in the cache already).
  void fetch_candidate(const Probe& probe) const;
  void fetch_candidate_name(const Probe& probe) const;
  // The guessed number of `name`, or kMissing.
  std::uint32_t guess(std::string_view name);
  void remember(std::uint32_t number);

  std::unique_ptr<Slot[], FreeSlots> slots_;
  std::size_t capacity_ = 0;  // slots, a power of two
  std::size_t in_table_ = 0;  // names entered in the slots
  std::size_t mask_ = 0;
  // The number of a new name, its text copied. (Bound within the library,
  // so that the compiler may inline it into the lookups.)
  [[gnu::visibility("hidden")]] std::uint32_t enter(std::string_view name);

  std::unique_ptr<char[]> arena_;       // the names one after another
  std::size_t arena_capacity_ = 0;
  std::vector<std::uint64_t> starts_;   // name k is [starts_[k], starts_[k + 1]) of the arena
  PresentAhead arena_ahead_;
  PresentAhead starts_ahead_;
  // Per number: the number met after it last; only as long as the numbers
  // guessed from (those of names looked up in the table) need.
  std::vector<std::uint32_t> next_;
  NumberedNames numbered_;
  std::vector<std::uint32_t> hashed_;  // positions of a batch left to the table
  std::uint32_t last_ = kMissing;
  std::size_t guessed_in_a_row_ = 0;
  // Guesses skipped after wrong ones: the interval doubles with each wrong
  // guess and drops to none with a right one.
  static constexpr std::uint32_t kMaxGuessInterval = 1023;
  std::uint32_t guess_interval_ = 0;
  std::uint32_t skip_guesses_ = 0;
};

}  // namespace qvm::translate::lp
