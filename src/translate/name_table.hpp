// Interning of names met while reading: each distinct name gets the next
// number. Open addressing over views into texts that outlive the table, so
// a lookup hashes the bytes once and allocates nothing; short names are
// found without reading the text. Files list their names in the same order
// section after section, so the name that followed the previous one last
// time is tried first.
//
// Names of one prefix and a plain decimal number ("x17", "r0"), as
// generated models name things, are numbered through an array indexed by
// their number instead: files meet them nearly in the order of their
// numbers, so the array is read nearly in order where the slots would be
// read at random, and it takes four bytes a name where a slot takes
// sixteen. The prefix is that of the first such name met.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "translate/short_text.hpp"
#include "util/large_table_allocator.hpp"

namespace qvm::translate {

class NameTable {
 public:
  // Where a name is looked up: by its number, or by its hash. Taken ahead
  // of the lookup (by `probe`, which fetches the place meanwhile).
  struct Probe {
    std::uint64_t hash = 0;  // when not numbered
    std::uint32_t number = 0;
    bool numbered = false;
  };

  Probe probe(std::string_view name);

  // The number of the name, entering it when it is new.
  std::uint32_t intern(std::string_view name) {
    const std::uint32_t guess = guessed(name);
    return guess != kMissing ? guess : enter(name, probe(name));
  }
  std::uint32_t intern(std::string_view name, const Probe& probe) {
    const std::uint32_t guess = guessed(name);
    return guess != kMissing ? guess : enter(name, probe);
  }
  // The number of the name, or kMissing.
  std::uint32_t find(std::string_view name) { return find(name, probe(name)); }
  std::uint32_t find(std::string_view name, const Probe& probe) const;

  std::string_view name(std::uint32_t number) const { return names_[number]; }
  const std::vector<std::string_view>& names() const { return names_; }
  std::size_t size() const { return names_.size(); }
  // Frees the lookup index once no more names are looked up; the names stay.
  void release_index();
  // The names by number; the table is left empty.
  std::vector<std::string_view> take_names();

  static constexpr std::uint32_t kMissing = UINT32_MAX;

 private:
  // A slot holds a name's hash and its first bytes: a name of at most seven
  // bytes is held whole (with its length), so that finding it compares no
  // text at all; a longer one is compared with the text only where hash and
  // first bytes agree.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = kMissing;  // kShort set for a name held whole
    std::uint64_t head = 0;
  };
  static constexpr std::uint32_t kShort = 0x80000000u;
  static constexpr std::uint32_t kMaxNames = kShort - 1;

  static std::uint64_t hash_of(std::string_view name);
  static Slot probe_of(std::string_view name, std::uint64_t hash);
  // Whether slot `s` holds the name that `probe` (probe_of the name) stands for.
  bool matches(const Slot& s, const Slot& probe, std::string_view name) const {
    return s.hash == probe.hash && s.head == probe.head && (s.number & kShort) == (probe.number & kShort) &&
           ((s.number & kShort) != 0 || same_text(names_[s.number & ~kShort], name));
  }
  std::size_t home(std::uint32_t hash) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }
  void grow();

  // The number of a name of the numbered prefix, or kMissing. A name whose
  // number found no room in the pages when it came is in the slots.
  std::uint32_t find_numbered(std::string_view name, std::uint32_t number) const;
  std::uint32_t find_in_slots(std::string_view name, std::uint64_t hash) const;
  // The name that followed the name interned last, if it is this one.
  std::uint32_t guessed(std::string_view name);
  std::uint32_t enter(std::string_view name, const Probe& probe);
  std::uint32_t lookup(std::string_view name, std::uint64_t hash);
  std::uint32_t lookup_numbered(std::string_view name, std::uint32_t number);
  std::uint32_t add_name(std::string_view name);

  std::vector<Slot, LargeTableAllocator<Slot>> slots_;  // filled to at most seven tenths
  std::size_t slotted_ = 0;                              // names in the slots
  std::string prefix_;                                   // of numbered names
  bool has_prefix_ = false;
  // Name numbers by number, kMissing where none, in pages made when first
  // written: names far apart take a page each, not the numbers between.
  static constexpr std::size_t kPageBits = 10;
  static constexpr std::size_t kPage = std::size_t{1} << kPageBits;
  std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
  // The place of a number in the pages, or nullptr where no page is.
  std::uint32_t* numbered_place(std::uint32_t number) const {
    const std::size_t page = number >> kPageBits;
    return page < pages_.size() && pages_[page] ? &pages_[page][number & (kPage - 1)] : nullptr;
  }
  std::uint32_t least_spilled_ = kMissing;  // the least number of a numbered name in the slots
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> next_;  // per number: the number met after it last
  std::uint32_t last_ = kMissing;
  std::uint32_t calls_ = 0;
  bool guessing_ = true;  // the last guess was right
};

}  // namespace qvm::translate
