#include "core/environment_store.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/radix_sort.hpp"
#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// Equal kinds and equal bits: -0.0 is not 0.0 here, and a NaN is kept as
// it was given.
bool same_bits(const Bound& a, const Bound& b) noexcept {
  return a.kind == b.kind && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

bool are_defaults(const Bounds& bounds, const Bounds& defaults) noexcept {
  return same_bits(bounds.lower, defaults.lower) && same_bits(bounds.upper, defaults.upper);
}

// Grows a vector's room geometrically, so that many small reservations
// stay linear in total.
template <typename Vector>
void grow_room(Vector& v, std::size_t needed) {
  if (needed <= v.capacity()) return;
  v.reserve(std::max(needed, v.capacity() + v.capacity() / 2));
}

}  // namespace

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

std::size_t VariableStore::slot_name_bytes(const Slot& slot) const noexcept {
  const std::size_t length = name_of(slot).size();
  return length_prefix_size(length) + length;
}

VarData VariableStore::data_at(std::size_t position) const noexcept {
  const Slot& s = slots_[position];
  VarData data;
  data.vtype = static_cast<Vtype>(s.word & kVtypeMask);
  data.name = name_of(s);
  if (s.word & kOwnBounds) {
    const OwnBounds& b = bounds_[s.extra];
    data.bounds = Bounds{Bound{b.lower_kind, b.lower}, Bound{b.upper_kind, b.upper}};
    if (s.word & kHasPartner) data.inverse = b.partner;
  } else {
    data.bounds = kDefaultBounds[vtype_code(data.vtype)];
    if (s.word & kHasPartner) data.inverse = s.extra;
  }
  return data;
}

void VariableStore::reserve(std::size_t count, std::size_t name_bytes) {
  grow_room(slots_, slots_.size() + count);
  grow_room(arena_, arena_.size() + name_bytes + count);
}

std::uint64_t VariableStore::add_name(std::string_view name) {
  // A name read from this very arena would move with it.
  const auto from = reinterpret_cast<std::uintptr_t>(name.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(arena_.data());
  if (!arena_.empty() && from >= begin && from < begin + arena_.size()) {
    return add_name(std::string(name));
  }
  const std::size_t offset = arena_.size();
  if (offset >= (std::uint64_t{1} << (64 - kOffsetShift))) internal_fault("variable names exceed the arena");
  const std::size_t bytes = length_prefix_size(name.size()) + name.size();
  grow_room(arena_, offset + bytes);
  arena_.resize(offset + bytes);
  write_name(arena_.data() + offset, name);
  return offset;
}

bool VariableStore::are_default_bounds(const Bounds& bounds, Vtype vtype) noexcept {
  return are_defaults(bounds, kDefaultBounds[vtype_code(vtype)]);
}

VariableStore::Slot VariableStore::make_slot(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
                                             std::optional<VarId> partner) {
  Slot slot{id, 0, (add_name(name) << kOffsetShift) | vtype_code(vtype)};
  if (!are_default_bounds(bounds, vtype)) {
    slot.word |= kOwnBounds;
    slot.extra = static_cast<std::uint32_t>(bounds_.size());
    bounds_.push_back(OwnBounds{bounds.lower.value, bounds.upper.value, partner.value_or(0), bounds.lower.kind,
                                bounds.upper.kind});
  } else if (partner) {
    slot.extra = *partner;
  }
  if (partner) slot.word |= kHasPartner;
  return slot;
}

void VariableStore::append(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
                           std::optional<VarId> partner) {
  append_unindexed(id, name, vtype, bounds, partner);
  ids_.appended(id, slots_.size() - 1, [this](std::size_t k) { return slots_[k].id; });
}

void VariableStore::append_unindexed(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds,
                                     std::optional<VarId> partner) {
  if (slots_.size() >= UINT32_MAX - 1) internal_fault("too many variables for one environment");
  grow_room(slots_, slots_.size() + 1);
  slots_.push_back(make_slot(id, name, vtype, bounds, partner));
}

void VariableStore::rename_at(std::size_t position, std::string_view name) {
  const std::uint64_t offset = add_name(name);
  Slot& slot = slots_[position];
  dead_name_bytes_ += slot_name_bytes(slot);
  slot.word = (offset << kOffsetShift) | (slot.word & ((std::uint64_t{1} << kOffsetShift) - 1));
  compact(false);
}

void VariableStore::set_partner_at(std::size_t position, VarId partner) {
  Slot& slot = slots_[position];
  if (slot.word & kOwnBounds) {
    bounds_[slot.extra].partner = partner;
  } else {
    slot.extra = partner;
  }
  slot.word |= kHasPartner;
}

void VariableStore::erase_at(std::size_t position) {
  const Slot gone = slots_[position];
  dead_name_bytes_ += slot_name_bytes(gone);
  if (gone.word & kOwnBounds) ++dead_bounds_;
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(position));
  ids_.erased(gone.id, position, slots_.size(), [this](std::size_t k) { return slots_[k].id; });
  compact(false);
}

void VariableStore::compact(bool always) {
  if (!always && dead_name_bytes_ * 2 <= arena_.size() && dead_bounds_ * 2 <= bounds_.size()) return;
  std::size_t live_bytes = 0;
  std::size_t live_bounds = 0;
  for (const Slot& s : slots_) {
    live_bytes += slot_name_bytes(s);
    if (s.word & kOwnBounds) ++live_bounds;
  }
  decltype(arena_) arena;
  arena.reserve(live_bytes);
  std::vector<OwnBounds> bounds;
  bounds.reserve(live_bounds);
  for (Slot& s : slots_) {
    const std::size_t from = s.word >> kOffsetShift;
    const std::size_t bytes = slot_name_bytes(s);
    const std::size_t to = arena.size();
    arena.insert(arena.end(), arena_.begin() + static_cast<std::ptrdiff_t>(from),
                 arena_.begin() + static_cast<std::ptrdiff_t>(from + bytes));
    s.word = (static_cast<std::uint64_t>(to) << kOffsetShift) | (s.word & ((1u << kOffsetShift) - 1));
    if (s.word & kOwnBounds) {
      bounds.push_back(bounds_[s.extra]);
      s.extra = static_cast<std::uint32_t>(bounds.size() - 1);
    }
  }
  arena_ = std::move(arena);
  bounds_ = std::move(bounds);
  dead_name_bytes_ = 0;
  dead_bounds_ = 0;
}

std::size_t VariableStore::sort_by_id_and_index() {
  // Usually stored in ascending id order already (one group, or groups in
  // id order): checking is one pass, sorting several.
  std::size_t repeated = slots_.size();
  bool ascending = true;
  for (std::size_t k = 1; k < slots_.size() && ascending; ++k) ascending = slots_[k - 1].id < slots_[k].id;
  if (!ascending) {
    detail::stable_sort_by_key(slots_, [](const Slot& s) { return static_cast<std::uint64_t>(s.id); });
    for (std::size_t k = 1; k < slots_.size(); ++k) {
      if (slots_[k - 1].id == slots_[k].id) {
        repeated = k;
        break;
      }
    }
  }
  reindex();
  return repeated;
}

void VariableStore::reserve_exact(std::size_t count, std::size_t arena_bytes) {
  slots_.reserve(slots_.size() + count);
  arena_.reserve(arena_.size() + arena_bytes);
}

void VariableStore::reserve_stored(std::size_t count, std::size_t arena_bytes, std::size_t own_bounds,
                                   std::size_t own_bounds_room) {
  if (slots_.size() + count >= UINT32_MAX - 1) internal_fault("too many variables for one environment");
  if (arena_.size() + arena_bytes >= (std::uint64_t{1} << (64 - kOffsetShift))) {
    internal_fault("variable names exceed the arena");
  }
  grow_room(slots_, slots_.size() + count);
  grow_room(arena_, arena_.size() + arena_bytes);
  // Side entries otherwise grow as they come (twice the room at a time):
  // `own_bounds` is only an upper bound, and parts reserved one after
  // another would move the table more often.
  (void)own_bounds;
  if (own_bounds_room > bounds_.capacity()) bounds_.reserve(own_bounds_room);
}

void VariableStore::index_put(const Mark& from) {
  const auto id_at = [this](std::size_t k) { return slots_[k].id; };
  if (from.slots == slots_.size()) return;
  ids_.appended_run(slots_[from.slots].id, from.slots, slots_.size(), id_at);
}

void VariableStore::take_back(const Mark& to) noexcept {
  slots_.resize(to.slots);
  arena_.resize(to.arena);
  bounds_.resize(to.bounds);
}

void VariableStore::index_ascending(bool positional) {
  if (positional) {
    ids_.clear();  // the id is the position
  } else {
    reindex();
  }
}

void VariableStore::reindex() {
  ids_.rebuild(slots_.size(), [this](std::size_t k) { return slots_[k].id; });
}

std::size_t VariableStore::memory_bytes() const noexcept {
  return slots_.capacity() * sizeof(Slot) + arena_.capacity() + bounds_.capacity() * sizeof(OwnBounds) +
         ids_.memory_bytes();
}

}  // namespace qvm
