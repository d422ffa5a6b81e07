// Reference copy of the previous reader (see reader.hpp).
// Interning of names met while reading: each distinct name gets the next
// number. Open addressing over views into texts that outlive the table, so
// a lookup hashes the bytes once and allocates nothing; short names are
// found without reading the text. Files list their names in the same order
// section after section, so the name that followed the previous one last
// time is tried first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "util/large_table_allocator.hpp"

namespace qvm::mps_reference {

class NameTable {
 public:
  // The number of the name, entering it when it is new.
  std::uint32_t intern(std::string_view name);
  // The same with the name's hash, taken earlier by `hash`; `prefetch` of
  // that hash fetches the name's first slot ahead of the lookup.
  std::uint32_t intern(std::string_view name, std::uint64_t hash);
  static std::uint64_t hash(std::string_view name) { return hash_of(name); }
  void prefetch(std::uint64_t hash) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(static_cast<std::uint32_t>(hash))]);
  }
  // The number of the name, or kMissing.
  std::uint32_t find(std::string_view name) const { return find(name, hash_of(name)); }
  // The same with the name's hash, taken earlier by `hash`.
  std::uint32_t find(std::string_view name, std::uint64_t hash) const;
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
           ((s.number & kShort) != 0 || names_[s.number & ~kShort] == name);
  }
  std::size_t home(std::uint32_t hash) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }
  void grow();

  std::uint32_t lookup(std::string_view name, std::uint64_t hash);

  std::vector<Slot, LargeTableAllocator<Slot>> slots_;  // filled to at most seven tenths
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> next_;  // per number: the number met after it last
  std::uint32_t last_ = kMissing;
  std::uint32_t calls_ = 0;
  bool guessing_ = true;  // the last guess was right
};

}  // namespace qvm::mps_reference
