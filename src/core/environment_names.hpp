// The name index of an environment: name -> id by open addressing over one
// contiguous table of (hash tag, id) slots. The names themselves stay in
// the variable records; a lookup compares a name only where the 32-bit tags
// agree, so entering a new name reads no record at all.
//
// A slot's home grows with its tag (the tag scaled to the table's size), so
// the table is nearly sorted by tag: growing and filtering walk it front to
// back instead of at random. The size need
// not be a power of two: a table reserved for a known number of names is
// filled to four fifths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/large_table_allocator.hpp"

namespace qvm {

using VarId = std::uint32_t;

class NameIndex {
 public:
  // The tag of a name; never 0 (which marks an empty slot).
  static std::uint32_t tag_of(std::string_view name) noexcept;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Room for `count` names without growing.
  void reserve(std::size_t count);
  // Room for `more` names besides those held, growing by half at least, so
  // that many small batches one after another stay linear in total.
  void reserve_more(std::size_t more) {
    const std::size_t needed = size_ + more;
    if (needed > max_load()) rehash(std::max(needed, slots_.size() / 2 * 3 / 5 * 4));
  }
  std::size_t memory_bytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

  // The id entered for `name`; `name_of(id)` gives the stored name of a
  // candidate id.
  template <typename NameOf>
  std::optional<VarId> find(std::uint32_t tag, std::string_view name, NameOf&& name_of) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t i = home(tag);; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return std::nullopt;
      if (s.tag == tag && name_of(s.id) == name) return s.id;
    }
  }

  // Enters (name, id) unless the name is there; returns the id that holds
  // the name then, and nothing when it was entered. `name_of` is asked only
  // about ids already entered.
  template <typename NameOf>
  std::optional<VarId> try_insert(std::uint32_t tag, std::string_view name, VarId id, NameOf&& name_of) {
    return try_insert_unless(tag, id, [&](VarId held) { return name_of(held) == name; });
  }
  // As try_insert, where `same_name(held)` tells whether the id held names
  // the same: the new name is read only when tags agree.
  template <typename SameName>
  std::optional<VarId> try_insert_unless(std::uint32_t tag, VarId id, SameName&& same_name) {
    grow_for_one();
    std::size_t i = home(tag);
    for (;; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.tag == 0) break;
      if (s.tag == tag && same_name(s.id)) return s.id;
    }
    slots_[i] = Slot{tag, id};
    ++size_;
    return std::nullopt;
  }

  // Fetches the first slot a tag is looked up in, ahead of the lookup.
  void prefetch(std::uint32_t tag) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(tag)]);
  }

  // Enters a name known to be absent.
  void insert_new(std::uint32_t tag, VarId id);
  // Takes out the entry (tag, id); a missing entry is ignored.
  void erase(std::uint32_t tag, VarId id) noexcept;

  // Keeps the entries whose id passes `keep`, in one pass over the table.
  template <typename Keep>
  void retain(Keep&& keep) {
    decltype(slots_) old(slots_.size());
    old.swap(slots_);
    size_ = 0;
    for (const Slot& s : old) {
      if (s.tag != 0 && keep(s.id)) place(s);
    }
  }

  // The same (tag, id) entries.
  friend bool operator==(const NameIndex& a, const NameIndex& b) noexcept;

 private:
  struct Slot {
    std::uint32_t tag = 0;
    VarId id = 0;
  };

  std::size_t home(std::uint32_t tag) const noexcept {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(tag) * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }
  bool contains(Slot slot) const noexcept;
  // Puts a slot into its first free place (no duplicate check, no growing).
  void place(Slot slot) noexcept;
  // Room for one more name, growing by half when full.
  void grow_for_one() {
    if (size_ + 1 > max_load()) rehash(std::max(size_ + 1, slots_.size() / 2 * 3 / 5 * 4));
  }
  std::size_t max_load() const noexcept { return slots_.size() / 5 * 4; }
  // A table for `count` names at four fifths full.
  void rehash(std::size_t count);

  std::vector<Slot, ZeroedLargeTableAllocator<Slot>> slots_;  // empty, or at least 8 slots
  std::size_t size_ = 0;
};

}  // namespace qvm
