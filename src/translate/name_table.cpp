#include "translate/name_table.hpp"

#include <stdexcept>

namespace qvm::translate {
namespace {

std::uint64_t load_bytes(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, n);
  return v;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ULL) * (b ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

std::uint64_t NameTable::hash_of(std::string_view name) {
  std::uint64_t h = name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) h = mix(h, load_bytes(name.data() + i, 8));
  if (i < name.size()) h = mix(h, load_bytes(name.data() + i, name.size() - i));
  return mix(h, 0x9e3779b97f4a7c15ULL);
}

void NameTable::grow() {
  const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (const Slot& s : old) {
    if (s.number == kMissing) continue;
    std::size_t pos = s.hash & mask_;
    while (slots_[pos].number != kMissing) pos = (pos + 1) & mask_;
    slots_[pos] = s;
  }
}

void NameTable::release_index() {
  slots_ = {};
  next_ = {};
  last_ = kMissing;
  mask_ = 0;
}

std::vector<std::string_view> NameTable::take_names() {
  release_index();
  std::vector<std::string_view> names = std::move(names_);
  names_ = {};
  return names;
}

std::uint32_t NameTable::find(std::string_view name) const {
  if (slots_.empty()) return kMissing;
  const auto hash = static_cast<std::uint32_t>(hash_of(name));
  for (std::size_t pos = hash & mask_;; pos = (pos + 1) & mask_) {
    const Slot& s = slots_[pos];
    if (s.number == kMissing) return kMissing;
    if (s.hash == hash && names_[s.number] == name) return s.number;
  }
}

// A wrong guess costs two reads at random places; after one the guess is
// tried again only now and then, until it hits again.
std::uint32_t NameTable::intern(std::string_view name) {
  if (last_ != kMissing && (guessing_ || (++calls_ & 7) == 0)) {
    const std::uint32_t guess = next_[last_];
    guessing_ = guess != kMissing && names_[guess] == name;
    if (guessing_) return last_ = guess;
  }
  const std::uint32_t number = lookup(name);
  if (last_ != kMissing) next_[last_] = number;
  return last_ = number;
}

std::uint32_t NameTable::lookup(std::string_view name) {
  if ((names_.size() + 1) * 2 > slots_.size()) grow();
  const auto hash = static_cast<std::uint32_t>(hash_of(name));
  for (std::size_t pos = hash & mask_;; pos = (pos + 1) & mask_) {
    Slot& s = slots_[pos];
    if (s.number == kMissing) {
      if (names_.size() >= kMissing - 1) throw std::length_error("too many names");
      s = Slot{hash, static_cast<std::uint32_t>(names_.size())};
      names_.push_back(name);
      next_.push_back(kMissing);
      return s.number;
    }
    if (s.hash == hash && names_[s.number] == name) return s.number;
  }
}

}  // namespace qvm::translate
