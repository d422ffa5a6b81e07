// Reference copy of the previous reader (see reader.hpp).
#include "name_table.hpp"

#include <stdexcept>
#include "translate/word_mix.hpp"

namespace qvm::mps_reference {
namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The first n < 8 bytes, zero-padded, without a call for a variable length:
// two overlapping four-byte loads agree where they overlap.
std::uint64_t load_short(const char* p, std::size_t n) {
  // For n from 4 to 7, the second load covers bytes n-4 to n-1 and is shifted up by n-4 bytes, so
  // with n = 6 it supplies bytes 2 to 5. The overlap holds equal bits, so the OR is exact.
  if (n >= 4) return load4(p) | (load4(p + n - 4) << (8 * (n - 4)));
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

}  // namespace

std::uint64_t NameTable::hash_of(std::string_view name) {
  // Seeding with the length keeps a name apart from one that differs only by trailing zero bytes,
  // which pad the same way.
  std::uint64_t h = name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) h = mix_words(h, load8(name.data() + i));
  if (i < name.size()) h = mix_words(h, load_short(name.data() + i, name.size() - i));
  return mix_words(h, 0x9e3779b97f4a7c15ULL);
}

NameTable::Slot NameTable::probe_of(std::string_view name, std::uint64_t hash) {
  Slot probe;
  probe.hash = static_cast<std::uint32_t>(hash);
  if (name.size() <= 7) {
    probe.head = load_short(name.data(), name.size());
    // A short name fills at most 56 bits, so its length in the top byte makes the head distinct
    // for each such name, and matching it reads no text.
    probe.head |= static_cast<std::uint64_t>(name.size()) << 56;
    probe.number = kShort;
  } else {
    probe.head = load8(name.data());
    probe.number = 0;
  }
  return probe;
}

void NameTable::grow() {
  // lookup calls this before the load would pass seven tenths; the first call makes 64 slots.
  const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  auto old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (s.number == kMissing) continue;
    // The doubled table is at most about a third full, so this linear probe always finds a free
    // slot.
    std::size_t pos = home(s.hash);
    while (slots_[pos].number != kMissing) pos = next(pos);
    slots_[pos] = s;
  }
}

void NameTable::release_index() {
  // Assigning empty vectors frees their storage, unlike clear.
  slots_ = {};
  next_ = {};
  last_ = kMissing;
}

std::vector<std::string_view> NameTable::take_names() {
  release_index();
  std::vector<std::string_view> names = std::move(names_);
  names_ = {};
  return names;
}

std::uint32_t NameTable::find(std::string_view name, std::uint64_t hash) const {
  if (slots_.empty()) return kMissing;
  const Slot probe = probe_of(name, hash);
  for (std::size_t pos = home(probe.hash);; pos = next(pos)) {
    const Slot& s = slots_[pos];
    if (s.number == kMissing) return kMissing;
    if (matches(s, probe, name)) return s.number & ~kShort;
  }
}

// A wrong guess costs two reads at random places; after one the guess is
// tried again only now and then, until it hits again.
std::uint32_t NameTable::intern(std::string_view name) { return intern(name, hash_of(name)); }

std::uint32_t NameTable::intern(std::string_view name, std::uint64_t hash) {
  // A guess is tried after a right one, and otherwise only on every eighth call.
  if (last_ != kMissing && (guessing_ || (++calls_ & 7) == 0)) {
    const std::uint32_t guess = next_[last_];
    guessing_ = guess != kMissing && names_[guess] == name;
    if (guessing_) return last_ = guess;
  }
  const std::uint32_t number = lookup(name, hash);
  // Records this name as the successor of the previous one, which is the guess the next time the
  // previous name is met.
  if (last_ != kMissing) next_[last_] = number;
  return last_ = number;
}

std::uint32_t NameTable::lookup(std::string_view name, std::uint64_t hash) {
  if ((names_.size() + 1) * 10 > slots_.size() * 7) grow();
  const Slot probe = probe_of(name, hash);
  for (std::size_t pos = home(probe.hash);; pos = next(pos)) {
    Slot& s = slots_[pos];
    if (s.number == kMissing) {
      // Numbers stay below kShort, so the flag bit in a slot never collides with an index.
      if (names_.size() >= kMaxNames) throw std::length_error("too many names");
      s = probe;
      // probe.number is kShort or 0, so this puts the new index under the flag.
      s.number |= static_cast<std::uint32_t>(names_.size());
      names_.push_back(name);
      next_.push_back(kMissing);
      return s.number & ~kShort;
    }
    if (matches(s, probe, name)) return s.number & ~kShort;
  }
}

}  // namespace qvm::mps_reference
