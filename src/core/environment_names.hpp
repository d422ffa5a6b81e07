// The name index of an environment: name -> id by open addressing over one
// contiguous table of 6-byte slots: the id and 16 bits of its name's 32-bit
// hash tag. The names themselves stay in the variable records; a lookup
// compares a name only where the kept tag bits agree, so entering a new name
// reads no record but by a 1 in 65,536 chance per slot passed.
//
// A slot's home grows with its full tag (the tag scaled to the table's
// size). The table does not keep the full tags: where a slot's home is
// needed again (moving slots back after an erasure, growing, filtering) the
// caller's names give it. The size need not be a power of two: a table
// reserved for a known number of names is filled to four fifths.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "util/large_table_allocator.hpp"
#include "util/page_memory.hpp"

namespace qvm {

using VarId = std::uint32_t;

namespace name_tag_detail {

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t load4(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The last 1 to 7 bytes as one word, without a call for a variable length:
// two overlapping four-byte loads, or three single bytes.
inline std::uint64_t load_tail(const char* p, std::size_t n) noexcept {
  if (n >= 4) return load4(p) | (load4(p + n - 4) << 32);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
  return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
}

// The two halves of the 128-bit product folded together.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ULL) * (b ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace name_tag_detail

class NameIndex {
 public:
  // The tag of a name. Names are short: eight bytes at a time, one
  // multiplication each (inline: bulk entry hashes every name it enters).
  static std::uint32_t tag_of(std::string_view name) noexcept {
    using namespace name_tag_detail;
    std::uint64_t h = name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) h = mix(h, load8(name.data() + i));
    if (i < name.size()) h = mix(h, load_tail(name.data() + i, name.size() - i));
    h = mix(h, 0x9E3779B97F4A7C15ULL);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    return tag == 0 ? 1 : tag;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Room for `count` names in all. A table that grows enters its names
  // again from `each_held(put)`, which calls put(tag, id) for every name
  // the index holds.
  template <typename EachHeld>
  void reserve(std::size_t count, EachHeld&& each_held) {
    if (count > max_load()) rehash(count, each_held);
  }
  // Room for `more` names besides those held, growing by half at least, so
  // that many small batches one after another stay linear in total.
  template <typename EachHeld>
  void reserve_more(std::size_t more, EachHeld&& each_held) {
    const std::size_t needed = size_ + more;
    if (needed > max_load()) rehash(std::max(needed, slots_.size() / 2 * 3 / 5 * 4), each_held);
  }
  std::size_t memory_bytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

  // The id entered for `name`; `name_of(id)` gives the stored name of a
  // candidate id.
  template <typename NameOf>
  std::optional<VarId> find(std::uint32_t tag, std::string_view name, NameOf&& name_of) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint16_t check = check_of(tag);
    for (std::size_t i = home(tag);; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.check == 0) return std::nullopt;
      if (s.check == check && name_of(s.id()) == name) return s.id();
    }
  }

  // Enters (name, id) unless the name is there; returns the id that holds
  // the name then, and nothing when it was entered. `name_of` is asked only
  // about ids already entered. Room for the name was reserved.
  template <typename NameOf>
  std::optional<VarId> try_insert(std::uint32_t tag, std::string_view name, VarId id, NameOf&& name_of) {
    return try_insert_unless(tag, id, [&](VarId held) { return name_of(held) == name; });
  }
  // As try_insert, where `same_name(held)` tells whether the id held names
  // the same: the new name is read only when the kept tag bits agree.
  template <typename SameName>
  std::optional<VarId> try_insert_unless(std::uint32_t tag, VarId id, SameName&& same_name) {
    require_room();
    const std::uint16_t check = check_of(tag);
    std::size_t i = home(tag);
    for (;; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.check == 0) break;
      if (s.check == check && same_name(s.id())) return s.id();
    }
    slots_[i] = Slot{check, id};
    ++size_;
    return std::nullopt;
  }

  // Fetches the first slot a tag is looked up in, ahead of the lookup.
  void prefetch(std::uint32_t tag) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(tag)]);
  }

  // For many names entered in a row: each name's home slot and kept tag
  // bits worked out (and the slot fetched) ahead, once, then entered as
  // try_insert_unless does into room reserved for all of them. The table
  // must not change in between but by these entries.
  struct Probe {
    std::size_t home;
    std::uint16_t check;
  };
  Probe probe_fetched(std::uint32_t tag) const noexcept {
    const std::size_t at = home(tag);
    __builtin_prefetch(slots_.data() + at);
    return Probe{at, check_of(tag)};
  }
  // Whether `more` names fit into the room reserved.
  bool has_room_for(std::size_t more) const noexcept { return size_ + more <= max_load(); }
  template <typename SameName>
  std::optional<VarId> try_insert_probed(const Probe& probe, VarId id, SameName&& same_name) {
    const std::size_t count = slots_.size();
    Slot* const slots = slots_.data();
    std::size_t i = probe.home;
    // Four slots at a time while they lie before the table's end: the first
    // empty one and the kept tags that agree before it are found without a
    // branch per slot (a run's length is not foreseeable, a branch on each
    // slot would often be guessed wrong).
    for (; i + 4 <= count; i += 4) {
      unsigned empty = 0;
      unsigned agree = 0;
      for (unsigned j = 0; j < 4; ++j) {
        const std::uint16_t check = slots[i + j].check;
        empty |= static_cast<unsigned>(check == 0) << j;
        agree |= static_cast<unsigned>(check == probe.check) << j;
      }
      const unsigned before_empty = empty == 0 ? 0xFu : (empty & (0u - empty)) - 1;
      for (unsigned held = agree & before_empty; held != 0; held &= held - 1) {
        const VarId other = slots[i + static_cast<unsigned>(std::countr_zero(held))].id();
        if (same_name(other)) return other;
      }
      if (empty != 0) {
        slots[i + static_cast<unsigned>(std::countr_zero(empty))] = Slot{probe.check, id};
        ++size_;
        return std::nullopt;
      }
    }
    // Near the end: a slot at a time, going round to the start.
    if (i == count) i = 0;
    for (;;) {
      const Slot& s = slots[i];
      if (s.check == 0) break;
      if (s.check == probe.check && same_name(s.id())) return s.id();
      i = i + 1 == count ? 0 : i + 1;
    }
    slots[i] = Slot{probe.check, id};
    ++size_;
    return std::nullopt;
  }

  // Enters a name known to be absent, into room reserved.
  void insert_new(std::uint32_t tag, VarId id) {
    require_room();
    place(tag, id);
  }
  // Takes out the entry (tag, id); a missing entry is ignored.
  // `tag_of_id(held)` gives the tag of another id entered: the entries
  // after the gap that may move closer to their homes do.
  template <typename TagOfId>
  void erase(std::uint32_t tag, VarId id, TagOfId&& tag_of_id) {
    if (slots_.empty()) return;
    const std::uint16_t check = check_of(tag);
    std::size_t hole = home(tag);
    for (;; hole = next(hole)) {
      const Slot& s = slots_[hole];
      if (s.check == 0) return;
      if (s.check == check && s.id() == id) break;
    }
    // Backward-shift deletion, so that no lookup stops early at the hole.
    for (std::size_t j = next(hole);; j = next(j)) {
      if (slots_[j].check == 0) break;
      const std::size_t k = home(tag_of_id(slots_[j].id()));
      // Slot j stays when its home lies cyclically in (hole, j].
      const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole] = Slot{};
    --size_;
  }

  // Empties the table (keeping its size) and enters what `each_held(put)`
  // puts (as reserve takes them), in one pass.
  template <typename EachHeld>
  void refill(EachHeld&& each_held) {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    enter_all(each_held);
  }

  // The same entries.
  friend bool operator==(const NameIndex& a, const NameIndex& b);

 private:
  // Packed: the id is not 4-aligned, so it is only ever read by value
  // (a reference to it would be a misaligned reference).
  struct [[gnu::packed]] Slot {
    std::uint16_t check = 0;  // 16 bits of the tag, never 0 in a slot in use
    VarId held = 0;
    VarId id() const noexcept { return held; }
  };
  static_assert(sizeof(Slot) == 6);

  static std::uint16_t check_of(std::uint32_t tag) noexcept {
    const auto check = static_cast<std::uint16_t>(tag);
    return check == 0 ? 1 : check;
  }
  std::size_t home(std::uint32_t tag) const noexcept {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(tag) * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }
  // Puts an entry into its first free place (no duplicate check, no growing).
  void place(std::uint32_t tag, VarId id) noexcept {
    std::size_t i = home(tag);
    while (slots_[i].check != 0) i = next(i);
    slots_[i] = Slot{check_of(tag), id};
    ++size_;
  }
  // Entering is preceded by reserving: a full table is a fault.
  void require_room() const {
    if (size_ + 1 > max_load()) [[unlikely]] room_missing();
  }
  [[noreturn]] static void room_missing();
  std::size_t max_load() const noexcept { return slots_.size() / 5 * 4; }
  // A table for `count` names at four fifths full, the names held entered
  // again from `each_held`.
  template <typename EachHeld>
  void rehash(std::size_t count, EachHeld&& each_held) {
    const std::size_t held = size_;
    slots_ = decltype(slots_)(capacity_for(count));  // zeroed: empty slots
    // Names land all over the table: a large one is made present at once
    // rather than a fault at a time.
    const std::size_t bytes = slots_.size() * sizeof(Slot);
    if (bytes >= kLargeRoomBytes) make_present_within(slots_.data(), bytes);
    enter_all(each_held);
    if (size_ != held) out_of_step();
  }
  template <typename EachHeld>
  void enter_all(EachHeld&& each_held) {
    size_ = 0;
    each_held([this](std::uint32_t tag, VarId id) { place(tag, id); });
  }
  static std::size_t capacity_for(std::size_t count) noexcept;
  [[noreturn]] static void out_of_step();

  std::vector<Slot, ZeroedLargeTableAllocator<Slot>> slots_;  // empty, or at least 10 slots
  std::size_t size_ = 0;
};

}  // namespace qvm
