/*
 * Stores an environment's variable records compactly: each slot's 64-bit word packs the offset of
 * its name in a byte arena (with a base-128 varint length prefix), its type code, bound-kind bits
 * and flags for stored values and a partner. Its 32-bit extra field holds either the partner
 * itself or the start of the record's words in a side table. Renames, erasures and moved values
 * leave dead bytes and words, which compact reclaims once they pass half. Ids are positions until
 * record_ids_ lists them, and ids_ is updated as records are appended, erased or sorted.
 */
#include "core/environment_store.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/radix_sort.hpp"
#include "error/internal_fault.hpp"
#include "util/page_memory.hpp"

namespace qvm {
namespace {

// Grows a vector's room geometrically, so that many small reservations
// stay linear in total.
template <typename Vector>
void grow_room(Vector& v, std::size_t needed) {
  if (needed <= v.capacity()) return;
  // Growing by at least half: capacity 100 with 101 needed reserves 150, not 101.
  v.reserve(std::max(needed, v.capacity() + v.capacity() / 2));
}

}  // namespace

// Decodes the varint prefix, low seven bits first: bytes 0xC8 0x01 give 0x48 | 1 << 7 = 200.
std::string_view VariableStore::name_of(const Slot& slot) const noexcept {
  const char* p = arena_.data() + (slot.word >> kOffsetShift);
  std::size_t length = static_cast<unsigned char>(*p++);
  if (length >= 0x80) {
    length &= 0x7F;
    for (unsigned shift = 7;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*p++);
      length |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if (byte < 0x80) break;
    }
  }
  return std::string_view(p, length);
}

// The bytes a record's name takes in the arena, prefix included, as counted for dead bytes and for
// compaction.
std::size_t VariableStore::slot_name_bytes(const Slot& slot) const noexcept {
  const std::size_t length = name_of(slot).size();
  return length_prefix_size(length) + length;
}

namespace {

BoundKind kind_of(unsigned code) noexcept { return static_cast<BoundKind>(code); }
unsigned code_of(BoundKind kind) noexcept { return static_cast<unsigned>(kind); }

}  // namespace

// Starts from the type's default bounds and applies only what the slot records as different.
VarData VariableStore::data_at(std::size_t position) const noexcept {
  const Slot& s = slots_[position];
  VarData data;
  data.vtype = static_cast<Vtype>(s.word & kVtypeMask);
  data.name = name_of(s);
  data.bounds = kDefaultBounds[vtype_code(data.vtype)];
  Bound& lower = data.bounds.lower;
  Bound& upper = data.bounds.upper;
  // A kind is stored as its XOR with the default kind's code, so zero bits mean the default kind.
  lower.kind = kind_of(code_of(lower.kind) ^ ((s.word >> kLowerKindShift) & 3));
  upper.kind = kind_of(code_of(upper.kind) ^ ((s.word >> kUpperKindShift) & 3));
  // Side words lie at extra in a fixed order: lower value, upper value, then partner, each only
  // when its flag is set.
  if (s.word & kValueBits) {
    const std::uint64_t* word = sides_.data() + s.extra;
    if (s.word & kLowerValue) lower.value = std::bit_cast<double>(*word++);
    if (s.word & kUpperValue) upper.value = std::bit_cast<double>(*word++);
    if (s.word & kHasPartner) data.inverse = static_cast<VarId>(*word);
  } else if (s.word & kHasPartner) {
    data.inverse = s.extra;
  }
  return data;
}

void VariableStore::reserve(std::size_t count, std::size_t name_bytes) {
  grow_room(slots_, slots_.size() + count);
  // One byte more per record beyond the name bytes.
  grow_room(arena_, arena_.size() + name_bytes + count);
}

// Returns the offset of the name's prefix, the value kept above kOffsetShift in a slot's word.
std::uint64_t VariableStore::add_name(std::string_view name) {
  // A name read from this very arena would move with it.
  const auto from = reinterpret_cast<std::uintptr_t>(name.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(arena_.data());
  if (!arena_.empty() && from >= begin && from < begin + arena_.size()) {
    // Growing the arena could reallocate it and leave the view dangling, so such a name is copied
    // out first.
    return add_name(std::string(name));
  }
  const std::size_t offset = arena_.size();
  // The offset must fit in the bits above kOffsetShift.
  if (offset >= (std::uint64_t{1} << (64 - kOffsetShift))) internal_fault("variable names exceed the arena");
  const std::size_t bytes = length_prefix_size(name.size()) + name.size();
  grow_room(arena_, offset + bytes);
  arena_.resize(offset + bytes);
  write_name(arena_.data() + offset, name);
  return offset;
}

void VariableStore::too_many_side_words() { internal_fault("too many bound values for one environment"); }

VariableStore::Slot VariableStore::make_slot(std::string_view name, Vtype vtype, const Bounds& bounds,
                                             std::optional<VarId> partner) {
  Slot slot{0, (add_name(name) << kOffsetShift) | vtype_code(vtype)};
  keep_own_bounds(bounds, vtype, slot);
  // With values stored, the partner is pushed right after the record's bound handling, where
  // data_at reads it after the value words.
  if (partner) {
    slot.word |= kHasPartner;
    if (slot.word & kValueBits) {
      sides_.push_back(*partner);
    } else {
      slot.extra = *partner;
    }
  }
  return slot;
}

void VariableStore::append(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
                           std::optional<VarId> partner) {
  append_unindexed(id, name, vtype, bounds, partner);
  // Updates the id index with the new record's position; id_at reads ids back as the index needs
  // them.
  ids_.appended(id, slots_.size() - 1, [this](std::size_t k) { return id_at(k); });
}

void VariableStore::append_unindexed(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
                                     std::optional<VarId> partner) {
  if (slots_.size() >= UINT32_MAX - 1) internal_fault("too many variables for one environment");
  // Room is taken first, so the push_back after note_id cannot reallocate or fail and leave an id
  // noted without its record.
  grow_room(slots_, slots_.size() + 1);
  const Slot slot = make_slot(name, vtype, bounds, partner);
  note_id(id);
  slots_.push_back(slot);  // within the room
}

void VariableStore::rename_at(std::size_t position, std::string_view name) {
  const std::uint64_t offset = add_name(name);
  Slot& slot = slots_[position];
  dead_name_bytes_ += slot_name_bytes(slot);
  // Keeps every non-offset bit: type, kinds, value and partner flags.
  slot.word = (offset << kOffsetShift) | (slot.word & kFlagMask);
  // Only compacts once dead bytes or words pass half.
  compact(false);
}

void VariableStore::set_partner_at(std::size_t position, VarId partner) {
  Slot& slot = slots_[position];
  // side_words counts the partner only when it sits among the values, so the three branches are:
  // no side words, partner already there, values without a partner.
  const std::size_t words = side_words(slot);
  if (words == 0) {
    slot.extra = partner;
  } else if (slot.word & kHasPartner) {
    // The partner is the last of the record's side words.
    sides_[slot.extra + words - 1] = partner;
  } else {
    // The partner follows the record's values: they move to the end of the
    // table unless they are there already (the old words are dead then).
    if (slot.extra + words != sides_.size()) {
      // Copied out before inserting, since the insert may reallocate and invalidate the source
      // words.
      const std::uint64_t values[2] = {sides_[slot.extra], words > 1 ? sides_[slot.extra + 1] : 0};
      // extra is 32 bits: the new start must fit in it.
      if (sides_.size() > UINT32_MAX) internal_fault("too many bound values for one environment");
      dead_side_words_ += words;
      slot.extra = static_cast<std::uint32_t>(sides_.size());
      sides_.insert(sides_.end(), values, values + words);
    }
    sides_.push_back(partner);
  }
  slot.word |= kHasPartner;
}

void VariableStore::erase_at(std::size_t position) {
  // Copied, since the erase below overwrites this slot.
  const Slot gone = slots_[position];
  const VarId gone_id = id_at(position);
  // With implicit ids every later record's id would shift with its position, so ids are listed
  // first; erasing the last record moves none.
  if (position + 1 != slots_.size()) list_ids();  // the records after it move down
  dead_name_bytes_ += slot_name_bytes(gone);
  dead_side_words_ += side_words(gone);
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(position));
  // Only a listed id table has an entry to drop.
  if (!record_ids_.empty()) record_ids_.erase(record_ids_.begin() + static_cast<std::ptrdiff_t>(position));
  ids_.erased(gone_id, position, slots_.size(), [this](std::size_t k) { return id_at(k); });
  compact(false);
}

void VariableStore::list_ids() {
  if (!record_ids_.empty()) return;
  // Reserved for the slots' capacity, so appends within that room also fit.
  record_ids_.reserve(slots_.capacity());
  for (std::size_t k = 0; k < slots_.size(); ++k) record_ids_.push_back(static_cast<VarId>(k));
}

void VariableStore::compact(bool always) {
  // Example: an arena of 1000 bytes compacts at 501 dead bytes, not at 500.
  if (!always && dead_name_bytes_ * 2 <= arena_.size() && dead_side_words_ * 2 <= sides_.size()) return;
  std::size_t live_bytes = 0;
  std::size_t live_words = 0;
  // A first pass sums live sizes so the new arena and side table are reserved exactly.
  for (const Slot& s : slots_) {
    live_bytes += slot_name_bytes(s);
    live_words += side_words(s);
  }
  decltype(arena_) arena;
  arena.reserve(live_bytes);
  decltype(sides_) sides;
  sides.reserve(live_words);
  for (Slot& s : slots_) {
    const std::size_t from = s.word >> kOffsetShift;
    // Read before the slot's word is rewritten, while it still points into the old arena.
    const std::size_t bytes = slot_name_bytes(s);
    const std::size_t to = arena.size();
    arena.insert(arena.end(), arena_.begin() + static_cast<std::ptrdiff_t>(from),
                 arena_.begin() + static_cast<std::ptrdiff_t>(from + bytes));
    s.word = (static_cast<std::uint64_t>(to) << kOffsetShift) | (s.word & kFlagMask);
    // Records with no side words keep extra as it is: it may hold their partner.
    if (const std::size_t words = side_words(s); words != 0) {
      const auto first = sides_.begin() + static_cast<std::ptrdiff_t>(s.extra);
      s.extra = static_cast<std::uint32_t>(sides.size());
      sides.insert(sides.end(), first, first + static_cast<std::ptrdiff_t>(words));
    }
  }
  arena_ = std::move(arena);
  sides_ = std::move(sides);
  dead_name_bytes_ = 0;
  dead_side_words_ = 0;
}

std::size_t VariableStore::sort_by_id_and_index() {
  // Usually stored in ascending id order already (one group, or groups in
  // id order): checking is one pass, sorting several. Ids that are
  // positions are in order.
  std::size_t repeated = slots_.size();
  // An empty id list means positional ids, which are ascending: the check finds nothing to
  // compare.
  bool ascending = true;
  for (std::size_t k = 1; k < record_ids_.size() && ascending; ++k) {
    ascending = record_ids_[k - 1] < record_ids_[k];
  }
  if (!ascending) {
    struct [[gnu::packed]] Keyed {
      VarId id;
      Slot slot;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(slots_.size());
    for (std::size_t k = 0; k < slots_.size(); ++k) keyed.push_back(Keyed{record_ids_[k], slots_[k]});
    // Stable, so of two records with the same id the one appended first comes first.
    detail::stable_sort_by_key(keyed, [](const Keyed& e) { return static_cast<std::uint64_t>(e.id); });
    for (std::size_t k = 0; k < keyed.size(); ++k) {
      record_ids_[k] = keyed[k].id;
      slots_[k] = keyed[k].slot;
    }
    // The first place equal to its predecessor is the later of a repeated pair; the size is kept
    // when no id repeats.
    for (std::size_t k = 1; k < record_ids_.size(); ++k) {
      if (record_ids_[k - 1] == record_ids_[k]) {
        repeated = k;
        break;
      }
    }
  }
  reindex();
  return repeated;
}

void VariableStore::reserve_exact(std::size_t count, std::size_t arena_bytes) {
  // Exact reservations with no geometric growth, for counts known in advance.
  slots_.reserve(slots_.size() + count);
  arena_.reserve(arena_.size() + arena_bytes);
}

void VariableStore::reserve_stored(std::size_t count, std::size_t arena_bytes, std::size_t own_bounds_room) {
  // Limits are checked before anything grows, so a refused part leaves the store unchanged.
  if (slots_.size() + count >= UINT32_MAX - 1) internal_fault("too many variables for one environment");
  if (arena_.size() + arena_bytes >= (std::uint64_t{1} << (64 - kOffsetShift))) {
    internal_fault("variable names exceed the arena");
  }
  grow_room(slots_, slots_.size() + count);
  grow_room(arena_, arena_.size() + arena_bytes);
  // Side words otherwise grow as they come (twice the room at a time):
  // how many a record keeps is known only once its bounds are resolved, and
  // parts reserved one after another would move the table more often.
  if (2 * own_bounds_room > sides_.capacity()) sides_.reserve(2 * own_bounds_room);
  // The records and names of this part are written next (the bound values
  // too, when they are expected): their fresh pages of a large room are
  // made present ahead, many in one call.
  make_room_present(slots_.data(), slots_.capacity() * sizeof(Slot), slots_.size() * sizeof(Slot),
                    count * sizeof(Slot));
  make_room_present(arena_.data(), arena_.capacity(), arena_.size(), arena_bytes);
  if (own_bounds_room > 0) {
    make_room_present(sides_.data(), sides_.capacity() * sizeof(std::uint64_t),
                      sides_.size() * sizeof(std::uint64_t), 2 * count * sizeof(std::uint64_t));
  }
}

void VariableStore::release_spare_side_room() {
  // Nothing to release when the table is already exact.
  if (sides_.capacity() == sides_.size()) return;
  // What shrink_to_fit does, with the fresh pages of a large copy made
  // present before it is written.
  decltype(sides_) fitted;
  fitted.reserve(sides_.size());
  make_room_present(fitted.data(), fitted.capacity() * sizeof(std::uint64_t), 0,
                    sides_.size() * sizeof(std::uint64_t));
  fitted.assign(sides_.begin(), sides_.end());
  sides_.swap(fitted);
}

void VariableStore::index_put(const Mark& from) {
  // Nothing was appended since the mark.
  if (from.slots == slots_.size()) return;
  // Indexes only the records from the mark on, as one run starting at the mark's first id.
  ids_.appended_run(id_at(from.slots), from.slots, slots_.size(), [this](std::size_t k) { return id_at(k); });
}

void VariableStore::take_back(const Mark& to) noexcept {
  slots_.resize(to.slots);
  arena_.resize(to.arena);
  sides_.resize(to.sides);
  // A mark with no listed ids means ids were positions then.
  if (to.ids == 0) {
    record_ids_ = {};  // positions again
  } else {
    record_ids_.resize(to.ids);
  }
}

void VariableStore::index_ascending(bool positional) {
  if (positional) {
    // Positional ids need neither index nor list.
    ids_.clear();  // the id is the position
    record_ids_ = {};
  } else {
    reindex();
  }
}

void VariableStore::reindex() {
  ids_.rebuild(slots_.size(), [this](std::size_t k) { return id_at(k); });
  // Ids found positional are implied by place, so the list is dropped.
  if (ids_.positional()) record_ids_ = {};
}

std::size_t VariableStore::memory_bytes() const noexcept {
  // Counts reserved capacity, not just what is in use.
  return slots_.capacity() * sizeof(Slot) + arena_.capacity() + sides_.capacity() * sizeof(std::uint64_t) +
         record_ids_.capacity() * sizeof(VarId) +
         ids_.memory_bytes();
}

}  // namespace qvm
