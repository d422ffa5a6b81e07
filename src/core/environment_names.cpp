#include "core/environment_names.hpp"

#include <cstring>

namespace qvm {

namespace {

std::uint64_t load8(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load4(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The last 1 to 7 bytes as one word, without a call for a variable length:
// two overlapping four-byte loads, or three single bytes.
std::uint64_t load_tail(const char* p, std::size_t n) noexcept {
  if (n >= 4) return load4(p) | (load4(p + n - 4) << 32);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
  return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
}

// The two halves of the 128-bit product folded together.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ULL) * (b ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

// Names are short: eight bytes at a time, one multiplication each.
std::uint32_t NameIndex::tag_of(std::string_view name) noexcept {
  std::uint64_t h = name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) h = mix(h, load8(name.data() + i));
  if (i < name.size()) h = mix(h, load_tail(name.data() + i, name.size() - i));
  h = mix(h, 0x9E3779B97F4A7C15ULL);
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
  decltype(slots_) old(capacity);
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
