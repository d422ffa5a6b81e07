/*
 * Out-of-line parts of IdIndex: the table by id, grown as ids arrive, and the hash table of (id,
 * position) pairs with linear probing, used for sparse ids. The hash table is kept at most half
 * full, and a lookup stops at the first free entry, so erasing shifts later entries back instead
 * of leaving a hole.
 */
#include "core/environment_ids.hpp"

#include <algorithm>

#include "error/internal_fault.hpp"

namespace qvm {

void IdIndex::clear() noexcept {
  mode_ = Mode::Positional;
  direct_ = {};
  hashed_ = {};
  hashed_size_ = 0;
  // A shift of 64 goes with an empty hash table: find_hashed and erase_hashed return before
  // hashing, and insert_hashed resizes first.
  shift_ = 64;
}

std::size_t IdIndex::memory_bytes() const noexcept {
  return direct_.capacity() * sizeof(std::uint32_t) + hashed_.capacity() * sizeof(Entry);
}

void IdIndex::set_direct(VarId id, std::size_t position) {
  if (id >= direct_.size()) {
    // Growing by half means ids appended one by one seldom resize: for 100 entries and id 100, it
    // becomes max(101, 150) = 150.
    const std::size_t grown = direct_.size() + direct_.size() / 2;
    direct_.resize(std::max<std::size_t>(static_cast<std::size_t>(id) + 1, grown), kAbsent);
  }
  direct_[id] = static_cast<std::uint32_t>(position);
}

std::size_t IdIndex::find_hashed(VarId id) const noexcept {
  if (hashed_.empty()) return npos;
  for (std::size_t i = home(id);; i = next(i)) {
    const Entry& e = hashed_[i];
    if (e.position == kAbsent) return npos;
    if (e.id == id) return e.position;
  }
}

void IdIndex::reserve_hashed(std::size_t count) {
  // At most half full: probes stay short for ids in any pattern.
  if (count * 2 <= hashed_.size()) return;
  // At least 16 entries. For count 20 it is 64 entries (bits 6, shift 58), so home takes the
  // product's top 6 bits.
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < count * 2) ++bits;
  std::vector<Entry> old(std::size_t{1} << bits);
  old.swap(hashed_);
  shift_ = 64 - bits;
  hashed_size_ = 0;
  // Homes depend on the new shift, so every entry is inserted again.
  for (const Entry& e : old) {
    if (e.position != kAbsent) insert_hashed(e.id, e.position);
  }
}

void IdIndex::insert_hashed(VarId id, std::size_t position) {
  // kAbsent marks a free entry, so no position may equal it.
  if (position >= kAbsent) internal_fault("too many variables for one environment");
  reserve_hashed(hashed_size_ + 1);
  std::size_t i = home(id);
  while (hashed_[i].position != kAbsent) i = next(i);
  hashed_[i] = Entry{id, static_cast<std::uint32_t>(position)};
  ++hashed_size_;
}

void IdIndex::move_hashed(VarId id, std::size_t position) noexcept {
  for (std::size_t i = home(id);; i = next(i)) {
    Entry& e = hashed_[i];
    if (e.position == kAbsent) return;
    if (e.id == id) {
      e.position = static_cast<std::uint32_t>(position);
      return;
    }
  }
}

// Backward-shift deletion: entries after the hole that may move closer to
// their homes do, so that no lookup stops early at the hole.
void IdIndex::erase_hashed(VarId id) noexcept {
  if (hashed_.empty()) return;
  std::size_t hole = home(id);
  for (;; hole = next(hole)) {
    const Entry& e = hashed_[hole];
    if (e.position == kAbsent) return;
    if (e.id == id) break;
  }
  for (std::size_t j = next(hole);; j = next(j)) {
    if (hashed_[j].position == kAbsent) break;
    const std::size_t k = home(hashed_[j].id);
    // Entry j stays when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (stays) continue;
    hashed_[hole] = hashed_[j];
    hole = j;
  }
  hashed_[hole] = Entry{};
  --hashed_size_;
}

}  // namespace qvm
