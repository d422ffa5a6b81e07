// The storage of an environment's variables.
//
// One compact record of 12 bytes per variable, in the environment's order:
// its type, the kinds of its bounds and other flags, where its name starts
// in the name arena, and either its partner or the place of its bound
// values. All names lie in one arena, each after its length. A bound equal
// to its type's default (nearly all of them) takes no room; the value of
// one that differs takes 8 bytes in a side table of words, followed by the
// record's partner, if any (partners are rare). Ids are listed beside the
// records only once some id is not its record's position (most
// environments hold the ids 0, 1, 2, ... in order), and are found through
// one flat index (see environment_ids.hpp).
//
// A VarData handed out is a copy of the record whose name is a view into the
// arena: it stays valid as long as the environment is not changed, that is
// while the lock it was read under is held.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment_ids.hpp"
#include "core/environment_names.hpp"
#include "core/vtype.hpp"
#include "util/default_init_allocator.hpp"

namespace qvm {

// A variable as the environment hands it out.
struct VarData {
  Bounds bounds;
  std::string_view name;
  std::optional<VarId> inverse;  // the inversion partner
  Vtype vtype = Vtype::Binary;

  // A VarData is a copy made when it is read (in a walk over the variables,
  // one per step): keep the value, not its address, which would dangle.
  const VarData* operator&() const = delete;
};

class VariableStore {
 public:
  static constexpr std::size_t npos = IdIndex::npos;

  std::size_t size() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return slots_.empty(); }

  VarId id_at(std::size_t position) const noexcept {
    return record_ids_.empty() ? static_cast<VarId>(position) : record_ids_[position];
  }
  Vtype vtype_at(std::size_t position) const noexcept {
    return static_cast<Vtype>(slots_[position].word & kVtypeMask);
  }
  std::string_view name_at(std::size_t position) const noexcept { return name_of(slots_[position]); }
  VarData data_at(std::size_t position) const noexcept;
  // The position of an id, or npos.
  std::size_t position_of(VarId id) const noexcept { return ids_.find(id, slots_.size()); }

  // Room for `count` more records whose names take `name_bytes` bytes.
  void reserve(std::size_t count, std::size_t name_bytes);
  // Appends a record; the caller made sure that its id is new.
  void append(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
              std::optional<VarId> partner);
  void set_partner_at(std::size_t position, VarId partner);
  // Gives a record another name (appended to the arena; the old one is dead).
  void rename_at(std::size_t position, std::string_view name);
  // Removes a record; the others keep their order.
  void erase_at(std::size_t position);
  // Removes the records whose id passes `drop` in one pass, the others
  // keeping their order; returns the number removed.
  template <typename Drop>
  std::size_t erase_if(Drop&& drop) {
    std::size_t first = 0;  // the first to go
    while (first < slots_.size() && !drop(id_at(first))) ++first;
    if (first == slots_.size()) return 0;
    list_ids();  // the records after it move down
    std::size_t kept = first;
    for (std::size_t k = first + 1; k < slots_.size(); ++k) {
      if (drop(record_ids_[k])) continue;
      slots_[kept] = slots_[k];
      record_ids_[kept++] = record_ids_[k];
    }
    const std::size_t removed = slots_.size() - kept;
    slots_.resize(kept);
    record_ids_.resize(kept);
    compact();
    reindex();
    return removed;
  }

  // For decoders, which restore records in any id order: appending without
  // the index, then sorting by id (stable) and indexing once; returns the
  // first position whose id equals the one before it, or size().
  void append_unindexed(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
                        std::optional<VarId> partner);
  std::size_t sort_by_id_and_index();
  // Room for exactly `count` more records and `arena_bytes` more bytes of
  // names with their length prefixes (room never written is never touched).
  void reserve_exact(std::size_t count, std::size_t arena_bytes);
  // Appends, without the index, a record with its type's default bounds and
  // no partner: written in place while the reserved room lasts.
  void append_plain_unindexed(VarId id, std::string_view name, Vtype vtype) {
    const std::size_t bytes = length_prefix_size(name.size()) + name.size();
    if (slots_.size() == slots_.capacity() || arena_.capacity() - arena_.size() < bytes) {
      append_unindexed(id, name, vtype, kDefaultBounds[vtype_code(vtype)], std::nullopt);
      return;
    }
    note_id(id);
    const std::size_t offset = arena_.size();
    arena_.resize(offset + bytes);  // within the room: no clearing, no move
    write_name(arena_.data() + offset, name);
    slots_.push_back(Slot{0, (static_cast<std::uint64_t>(offset) << kOffsetShift) | vtype_code(vtype)});
  }
  // Bulk entry of new records: room reserved once, records written in place
  // (unindexed) while it lasts, then indexed as one run, or taken back.
  struct Mark {
    std::size_t slots;
    std::size_t arena;
    std::size_t sides;
    std::size_t ids;
  };
  Mark mark() const noexcept { return Mark{slots_.size(), arena_.size(), sides_.size(), record_ids_.size()}; }
  // The arena bytes a name takes, its length prefix included.
  static std::size_t stored_name_bytes(std::string_view name) noexcept {
    return length_prefix_size(name.size()) + name.size();
  }
  // Room for `count` more records and `arena_bytes` more arena bytes (as
  // stored_name_bytes counts them); when `own_bounds_room` records with
  // bounds of their own are expected in all, the side table gets room for
  // both values of each at once (release_spare_side_room hands back what
  // they did not take).
  void reserve_stored(std::size_t count, std::size_t arena_bytes, std::size_t own_bounds_room = 0);
  // Hands back the side table's room beyond its words.
  void release_spare_side_room();
  // Appends a record without the index, into room reserve_stored made (the
  // arena does not move, so `name` may even view it).
  [[gnu::always_inline]] void put_reserved(VarId id, std::string_view name, Vtype vtype) {
    note_id(id);
    const std::size_t offset = arena_.size();
    arena_.resize(offset + stored_name_bytes(name));  // within the room: no clearing, no move
    write_name(arena_.data() + offset, name);
    slots_.push_back(Slot{0, (static_cast<std::uint64_t>(offset) << kOffsetShift) | vtype_code(vtype)});
  }
  [[gnu::always_inline]] void put_reserved(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds) {
    put_reserved(id, name, vtype);
    keep_own_bounds(bounds, vtype, slots_.back());
  }
  // Indexes the records put since `from` (ids ascending by one from the
  // first), or takes them back.
  void index_put(const Mark& from);
  void take_back(const Mark& to) noexcept;
  // Indexes records already in ascending id order; `positional` says that
  // each id equals its position, which needs no table.
  void index_ascending(bool positional);

  // Calls put(the name's tag, id) for every record, in order (what the
  // name index is made of).
  template <typename Put>
  void each_name_tag(Put&& put) const {
    for (std::size_t k = 0; k < slots_.size(); ++k) put(NameIndex::tag_of(name_at(k)), id_at(k));
  }

  // Bytes held, reserved room included.
  std::size_t memory_bytes() const noexcept;

 private:
  // word: the name's offset in the arena << kOffsetShift | the flags below.
  struct [[gnu::packed]] Slot {
    // With a bound value of its own (kValueBits): the place of its first
    // word in sides_. Otherwise the partner, if any.
    std::uint32_t extra;
    std::uint64_t word;
  };
  static_assert(sizeof(Slot) == 12);

  // The flags: the type, whether a partner is set, and for each side of the
  // bounds its kind as it differs from the type's default kind (the two
  // codes exclusive-or'ed, so that a record with the default bounds has no
  // bound bits at all) and whether its value is kept in sides_ (a value
  // whose bits differ from the default's). In sides_ a record's words are
  // its lower value, its upper value (those it keeps), then its partner when
  // it keeps a value.
  static constexpr std::uint64_t kVtypeMask = 0x7;
  static constexpr std::uint64_t kHasPartner = 0x8;
  static constexpr unsigned kLowerKindShift = 4;
  static constexpr std::uint64_t kLowerValue = 0x40;
  static constexpr unsigned kUpperKindShift = 7;
  static constexpr std::uint64_t kUpperValue = 0x200;
  static constexpr std::uint64_t kValueBits = kLowerValue | kUpperValue;
  static constexpr unsigned kOffsetShift = 10;
  static constexpr std::uint64_t kFlagMask = (std::uint64_t{1} << kOffsetShift) - 1;

  static constexpr Bounds kDefaultBounds[kVtypeCount] = {
      Bounds{Bound::of(0.0), Bound::of(1.0)},   // Binary
      Bounds{Bound::of(0.0), Bound::of(1.0)},   // InvertedBinary
      Bounds{Bound::of(-1.0), Bound::of(1.0)},  // Spin
      Bounds{Bound::of(0.0), Bound::unbounded()},
      Bounds{Bound::of(0.0), Bound::unbounded()},
  };

  static std::size_t length_prefix_size(std::size_t length) noexcept {
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7) ++bytes;
    return bytes;
  }
  // The name after its length (a base-128 varint), at `at`.
  static void write_name(char* at, std::string_view name) noexcept {
    std::size_t length = name.size();
    for (; length >= 0x80; length >>= 7) *at++ = static_cast<char>((length & 0x7F) | 0x80);
    *at++ = static_cast<char>(length);
    copy_bytes(at, name.data(), name.size());
  }
  // memcpy, with short lengths (names mostly) copied inline by two
  // overlapping moves.
  static void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }
  std::string_view name_of(const Slot& slot) const noexcept;
  // The words a record keeps in sides_.
  static std::size_t side_words(const Slot& slot) noexcept {
    const std::size_t values = ((slot.word & kLowerValue) ? 1 : 0) + ((slot.word & kUpperValue) ? 1 : 0);
    return values + (values != 0 && (slot.word & kHasPartner) ? 1 : 0);
  }
  // Keeps the values of `bounds` that differ from the type's defaults at the
  // end of sides_ (the slot's extra then tells where) and sets the slot's
  // bound bits.
  // (Inline: bulk entry calls it for every variable it enters.)
  void keep_own_bounds(const Bounds& bounds, Vtype vtype, Slot& slot) {
    const Bounds& defaults = kDefaultBounds[vtype_code(vtype)];
    const auto kind_bits = [](const Bound& side, const Bound& default_side) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(side.kind) ^ static_cast<unsigned>(default_side.kind));
    };
    const auto bits_of = [](const Bound& side) { return std::bit_cast<std::uint64_t>(side.value); };
    std::uint64_t bits = kind_bits(bounds.lower, defaults.lower) << kLowerKindShift |
                         kind_bits(bounds.upper, defaults.upper) << kUpperKindShift;
    const bool lower = bits_of(bounds.lower) != bits_of(defaults.lower);
    const bool upper = bits_of(bounds.upper) != bits_of(defaults.upper);
    if (lower || upper) {
      if (sides_.size() > UINT32_MAX) [[unlikely]] too_many_side_words();
      slot.extra = static_cast<std::uint32_t>(sides_.size());
    }
    if (lower) {
      bits |= kLowerValue;
      sides_.push_back(bits_of(bounds.lower));
    }
    if (upper) {
      bits |= kUpperValue;
      sides_.push_back(bits_of(bounds.upper));
    }
    slot.word |= bits;
  }
  [[noreturn]] static void too_many_side_words();
  // Notes the id of a record about to be appended: nothing while ids are
  // positions, else listed.
  void note_id(VarId id) {
    if (record_ids_.empty()) {
      if (id == slots_.size()) return;
      list_ids();
    }
    record_ids_.push_back(id);
  }
  // Lists the ids of the records (positions so far) beside them.
  void list_ids();
  Slot make_slot(std::string_view name, Vtype vtype, const Bounds& bounds,
                 std::optional<VarId> partner);
  std::uint64_t add_name(std::string_view name);
  // Drops the names and side words of removed records once they are the
  // larger part of the arena or the table (all of them with `always`).
  void compact(bool always = true);
  std::size_t slot_name_bytes(const Slot& slot) const noexcept;
  void reindex();

  std::vector<Slot> slots_;
  std::vector<char, DefaultInitAllocator<char>> arena_;
  std::vector<std::uint64_t> sides_;  // bound values (their bits) and partners
  std::vector<VarId> record_ids_;     // the id of each record; empty while each id is its position
  IdIndex ids_;
  std::size_t dead_name_bytes_ = 0;
  std::size_t dead_side_words_ = 0;
};

}  // namespace qvm
