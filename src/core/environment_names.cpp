#include "core/environment_names.hpp"

#include <functional>

namespace qvm {

std::uint32_t NameIndex::tag_of(std::string_view name) noexcept {
  // The string hash's top bits are spread once more, since homes come from
  // them.
  const std::uint64_t h =
      static_cast<std::uint64_t>(std::hash<std::string_view>{}(name)) * 0x9E3779B97F4A7C15ULL;
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  return tag == 0 ? 1 : tag;
}

void NameIndex::reserve(std::size_t count) {
  if (count > max_load()) rehash(count);
}

void NameIndex::insert_new(std::uint32_t tag, VarId id) {
  grow_for_one();
  place(Slot{tag, id});
}

void NameIndex::place(Slot slot) noexcept {
  std::size_t i = home(slot.tag);
  while (slots_[i].tag != 0) i = next(i);
  slots_[i] = slot;
  ++size_;
}

// Backward-shift deletion: the entries after the hole that may move closer
// to their homes do, so that no lookup stops early at the hole.
void NameIndex::erase(std::uint32_t tag, VarId id) noexcept {
  if (slots_.empty()) return;
  std::size_t hole = home(tag);
  for (;; hole = next(hole)) {
    const Slot& s = slots_[hole];
    if (s.tag == 0) return;
    if (s.tag == tag && s.id == id) break;
  }
  for (std::size_t j = next(hole);; j = next(j)) {
    if (slots_[j].tag == 0) break;
    const std::size_t k = home(slots_[j].tag);
    // Slot j stays when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{};
  --size_;
}

void NameIndex::rehash(std::size_t count) {
  std::size_t capacity = std::max<std::size_t>(count / 4 * 5 + 5, 10);
  while (capacity / 5 * 4 < count) ++capacity;
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  size_ = 0;
  // The old table is nearly in tag order, so the new one fills front to back.
  for (const Slot& s : old) {
    if (s.tag != 0) place(s);
  }
}

bool NameIndex::contains(Slot slot) const noexcept {
  if (slots_.empty()) return false;
  for (std::size_t i = home(slot.tag);; i = next(i)) {
    const Slot& s = slots_[i];
    if (s.tag == 0) return false;
    if (s.tag == slot.tag && s.id == slot.id) return true;
  }
}

bool operator==(const NameIndex& a, const NameIndex& b) noexcept {
  if (a.size_ != b.size_) return false;
  for (const NameIndex::Slot& s : a.slots_) {
    if (s.tag != 0 && !b.contains(s)) return false;
  }
  return true;
}

}  // namespace qvm
