/*
 * Interns names to dense numbers in three tiers, tried in order: a guess from the chain of
 * previously interned successors, a paged array for names of one prefix plus a decimal number, and
 * an open-addressed slot table keyed by a byte hash. `probe` picks the numbered or the hashed path
 * and prefetches the place that path will read; `enter` resolves the name and links the previous
 * interned number to this one. Numbered names whose numbers fall beyond the pages go to the slots,
 * and `least_spilled_` keeps a miss below it from hashing the name.
 */
#include "translate/name_table.hpp"

#include <algorithm>
#include <stdexcept>
#include "translate/short_text.hpp"
#include "translate/word_mix.hpp"

namespace qvm::translate {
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
  // For n = 6, load4(p) gives bytes 0..3 and load4(p + 2) shifted by 16 bits gives bytes 2..5; the
  // shared bytes 2 and 3 hold equal values, so the OR yields bytes 0..5.
  if (n >= 4) return load4(p) | (load4(p + n - 4) << (8 * (n - 4)));
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

}  // namespace

std::uint64_t NameTable::hash_of(std::string_view name) {
  // Seeding with the length separates names that pad to the same words, such as "a" and "a"
  // followed by a zero byte.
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
    // Seven bytes fill bits 0..55, leaving the top byte free for the length; "ab" gives head
    // 0x6261 | 2 << 56.
    probe.head |= static_cast<std::uint64_t>(name.size()) << 56;
    probe.number = kShort;
  } else {
    probe.head = load8(name.data());
    // Only the first eight bytes are held, so `matches` must compare the full text of a long name.
    probe.number = 0;
  }
  return probe;
}

namespace {

// The number of a name ending in the plain decimal form of a number (one to
// nine digits, no leading zero), and the length of what comes before it;
// false for any other name.
bool split_number(std::string_view name, std::size_t& prefix_size, std::uint32_t& number) {
  std::size_t i = name.size();
  while (i > 0 && static_cast<unsigned char>(name[i - 1] - '0') <= 9) --i;
  const std::size_t digits = name.size() - i;
  // Nine digits at most keep the value below 2^32. "17" is refused for having no prefix, and "x07"
  // for its leading zero; "x0" yields 0.
  if (digits == 0 || digits > 9 || i == 0 || (name[i] == '0' && digits > 1)) return false;
  std::uint32_t n = 0;
  for (std::size_t k = i; k < name.size(); ++k) n = n * 10 + static_cast<std::uint32_t>(name[k] - '0');
  prefix_size = i;
  number = n;
  return true;
}

}  // namespace

NameTable::Probe NameTable::probe(std::string_view name) {
  std::size_t prefix_size = 0;
  std::uint32_t number = 0;
  if (split_number(name, prefix_size, number)) {
    const std::string_view prefix = name.substr(0, prefix_size);
    // The first numbered name fixes the prefix, and `release_index` keeps it; names with any other
    // prefix take the hashed path.
    if (!has_prefix_) {
      prefix_ = std::string(prefix);
      has_prefix_ = true;
    }
    if (same_text(prefix, prefix_)) {
      if (const std::uint32_t* place = numbered_place(number)) __builtin_prefetch(place);
      return Probe{0, number, true};
    }
  }
  const std::uint64_t hash = hash_of(name);
  if (!slots_.empty()) __builtin_prefetch(&slots_[home(static_cast<std::uint32_t>(hash))]);
  return Probe{hash, 0, false};
}

void NameTable::grow() {
  // The stored 32-bit hash places each slot again without reading its text; nothing is ever
  // removed, so no two entries match.
  const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  auto old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (s.number == kMissing) continue;
    std::size_t pos = home(s.hash);
    while (slots_[pos].number != kMissing) pos = next(pos);
    slots_[pos] = s;
  }
}

void NameTable::release_index() {
  slots_ = {};
  slotted_ = 0;
  pages_ = std::vector<std::unique_ptr<std::uint32_t[]>>();
  least_spilled_ = kMissing;
  next_ = {};
  // `next_` is emptied, so `last_` must be kMissing, or `guessed` and `enter` would index it.
  last_ = kMissing;
}

std::vector<std::string_view> NameTable::take_names() {
  release_index();
  std::vector<std::string_view> names = std::move(names_);
  names_ = {};
  return names;
}

std::uint32_t NameTable::find(std::string_view name, const Probe& probe) const {
  return probe.numbered ? find_numbered(name, probe.number) : find_in_slots(name, probe.hash);
}

std::uint32_t NameTable::find_numbered(std::string_view name, std::uint32_t number) const {
  const std::uint32_t* place = numbered_place(number);
  if (place != nullptr && *place != kMissing) return *place;
  // Only numbers at or above `least_spilled_` were ever put in the slots; with it at 2,000,000,
  // number 5 missing from the pages returns kMissing without hashing.
  return number >= least_spilled_ ? find_in_slots(name, hash_of(name)) : kMissing;
}

std::uint32_t NameTable::find_in_slots(std::string_view name, std::uint64_t hash) const {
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
std::uint32_t NameTable::guessed(std::string_view name) {
  // After a miss, `guessing_` is false and `calls_` advances, so only every eighth call guesses
  // until a hit sets `guessing_` again.
  if (last_ != kMissing && (guessing_ || (++calls_ & 7) == 0)) {
    const std::uint32_t guess = next_[last_];
    guessing_ = guess != kMissing && same_text(names_[guess], name);
    // `next_[last_]` already holds `guess`, so only `last_` moves.
    if (guessing_) return last_ = guess;
  }
  return kMissing;
}

std::uint32_t NameTable::enter(std::string_view name, const Probe& probe) {
  const std::uint32_t number = probe.numbered ? lookup_numbered(name, probe.number) : lookup(name, probe.hash);
  // This link is what the next call's guess reads.
  if (last_ != kMissing) next_[last_] = number;
  return last_ = number;
}

std::uint32_t NameTable::add_name(std::string_view name) {
  // The limit keeps every number below kShort, so the flag bit in a slot never collides with a
  // number.
  if (names_.size() >= kMaxNames) throw std::length_error("too many names");
  names_.push_back(name);
  next_.push_back(kMissing);
  return static_cast<std::uint32_t>(names_.size() - 1);
}

// A new number finds room in the pages while they cover at most 2^20
// numbers, or twice the names and a few thousand; any other goes to the
// slots.
std::uint32_t NameTable::lookup_numbered(std::string_view name, std::uint32_t number) {
  const std::uint32_t found = find_numbered(name, number);
  if (found != kMissing) return found;
  // With 10,000 names, room is max(1,048,576, 24,096) = 1,048,576; number 2,000,000 spills to the
  // slots.
  const std::size_t room = std::max<std::size_t>(std::size_t{1} << 20, 2 * names_.size() + 4096);
  if (number >= room) {
    least_spilled_ = std::min(least_spilled_, number);
    return lookup(name, hash_of(name));
  }
  const std::size_t page = number >> kPageBits;
  if (page >= pages_.size()) pages_.resize(std::max(page + 1, 2 * pages_.size()));
  if (!pages_[page]) {
    // The page is left uninitialised and then filled with kMissing instead of being zeroed first.
    pages_[page] = std::make_unique_for_overwrite<std::uint32_t[]>(kPage);
    std::fill_n(pages_[page].get(), kPage, kMissing);
  }
  return pages_[page][number & (kPage - 1)] = add_name(name);
}

std::uint32_t NameTable::lookup(std::string_view name, std::uint64_t hash) {
  // On an empty table 10 > 0 forces the first growth to 64 slots; with 64 slots, the 45th entry
  // gives 450 > 448 and doubles the table first.
  if ((slotted_ + 1) * 10 > slots_.size() * 7) grow();
  const Slot probe = probe_of(name, hash);
  for (std::size_t pos = home(probe.hash);; pos = next(pos)) {
    Slot& s = slots_[pos];
    if (s.number == kMissing) {
      const std::uint32_t number = add_name(name);
      s = probe;
      // `probe.number` is 0 or kShort, so the OR keeps the flag beside the new number.
      s.number |= number;
      ++slotted_;
      return number;
    }
    if (matches(s, probe, name)) return s.number & ~kShort;
  }
}

}  // namespace qvm::translate
