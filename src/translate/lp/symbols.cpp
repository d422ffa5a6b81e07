#include "translate/lp/symbols.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "translate/word_mix.hpp"

namespace qvm::translate::lp {
namespace {

// Names looked up together: enough misses in flight to hide their latency,
// few enough that the fetched lines are still cached when they are used.
constexpr std::size_t kGroup = 32;

std::uint64_t load_bytes(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, n);
  return v;
}

// to[0, n) := from[0, n); a name of up to sixteen bytes in a few loads and
// stores of whole words (overlapping), without a library call.
void copy_name(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    const std::uint64_t head = load_bytes(from, 8);
    const std::uint64_t tail = load_bytes(from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

// The key of a short name is its bytes, zero-padded, with its length in the
// last byte: equal keys are equal names, and the key alone is hashed. A
// long name's key has 0xFF there, and its bytes are hashed.
LpSymbols::Probe LpSymbols::probe_of(std::string_view name) {
  if (name.size() < 8) {
    const std::uint64_t key = load_bytes(name.data(), name.size()) | (std::uint64_t{name.size()} << 56);
    return Probe{key, static_cast<std::uint32_t>(mix_words(key, 0x9e3779b97f4a7c15ULL))};
  }
  std::uint64_t h = name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) h = mix_words(h, load_bytes(name.data() + i, 8));
  if (i < name.size()) h = mix_words(h, load_bytes(name.data() + i, name.size() - i));
  return Probe{kLongName, static_cast<std::uint32_t>(mix_words(h, 0x9e3779b97f4a7c15ULL))};
}

void LpSymbols::FreeSlots::operator()(Slot* slots) const noexcept { std::free(slots); }

// All zeros. A large table is read at random places, so it is aligned to
// and marked for huge pages: a lookup then rarely misses the address
// translation cache as well (16 MiB span 4096 small pages, more than that
// cache holds).
LpSymbols::Slot* LpSymbols::allocate_slots(std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t{1} << 21;
  const std::size_t bytes = count * sizeof(Slot);  // a power of two, at least a cache line
  const bool huge = bytes >= kHugePage;
  void* p = std::aligned_alloc(huge ? kHugePage : kCacheLine, bytes);
  if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);  // only advice
#endif
  std::memset(p, 0, bytes);
  return static_cast<Slot*>(p);
}

void LpSymbols::reserve(std::size_t more) {
  // At most three quarters full: probe chains stay short, and the table
  // stays at most about twice as large as its entries need.
  while ((in_table_ + more + 1) * 4 > capacity_ * 3) grow();
}

void LpSymbols::grow() {
  const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
  std::unique_ptr<Slot[], FreeSlots> old(allocate_slots(capacity));
  old.swap(slots_);
  const std::size_t old_capacity = capacity_;
  capacity_ = capacity;
  mask_ = capacity - 1;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    const Slot& s = old[i];
    if (s.entry == 0) continue;
    std::size_t pos = home(s.hash);
    while (slots_[pos].entry != 0) pos = (pos + 1) & mask_;
    slots_[pos] = s;
  }
}

void LpSymbols::release_index() {
  slots_.reset();
  capacity_ = 0;
  in_table_ = 0;
  mask_ = 0;
  std::vector<std::uint32_t>().swap(next_);
  std::vector<std::uint32_t>().swap(hashed_);
  numbered_ = NumberedNames();
  last_ = kMissing;
}

void LpSymbols::release_names() {
  release_index();
  arena_.reset();
  arena_capacity_ = 0;
  starts_.assign(1, 0);
  starts_.shrink_to_fit();
}

void LpSymbols::reserve_name_bytes(std::size_t bytes) {
  if (bytes <= arena_capacity_) return;
  std::unique_ptr<char[]> arena = std::make_unique_for_overwrite<char[]>(bytes);
  if (name_bytes() > 0) std::memcpy(arena.get(), arena_.get(), name_bytes());
  arena_ = std::move(arena);
  arena_capacity_ = bytes;
  // Room for the starts of the names a text of this size mostly holds (a
  // name met once in every sixteen bytes of it), so that the list seldom
  // moves while it grows; its pages take memory only where written.
  const std::size_t starts = bytes / 16 + 2;
  if (starts_.capacity() < starts) starts_.reserve(starts);
}

std::uint32_t LpSymbols::enter(std::string_view name) {
  const auto number = static_cast<std::uint32_t>(size());
  const std::size_t begin = name_bytes();
  if (name.size() > arena_capacity_ - begin) {
    reserve_name_bytes(std::max(2 * arena_capacity_, begin + name.size()));
  }
  starts_.push_back(begin + name.size());
  starts_ahead_.reach(starts_.data(), starts_.capacity() * sizeof(std::uint64_t),
                      starts_.size() * sizeof(std::uint64_t));
  arena_ahead_.reach(arena_.get(), arena_capacity_, begin + name.size());
  copy_name(arena_.get() + begin, name.data(), name.size());
  return number;
}

std::uint32_t LpSymbols::find_or_enter(std::string_view name, const Probe& probe) {
  for (std::size_t pos = home(probe.hash);; pos = (pos + 1) & mask_) {
    Slot& s = slots_[pos];
    if (s.entry == 0) {
      const std::uint32_t number = enter(name);
      s = Slot{probe.key, probe.hash, number + 1};
      ++in_table_;
      return number;
    }
    if (holds(s, name, probe)) return s.entry - 1;
  }
}

// The first long name along the probe chain with the same hash (a chain
// mostly stays within the home slot's cache line).
void LpSymbols::fetch_candidate(const Probe& probe) const {
  if (probe.key != kLongName) return;
  for (std::size_t pos = home(probe.hash); slots_[pos].entry != 0; pos = (pos + 1) & mask_) {
    const Slot& s = slots_[pos];
    if (s.hash == probe.hash && s.key == kLongName) {
      __builtin_prefetch(&starts_[s.entry - 1]);
      return;
    }
  }
}

void LpSymbols::fetch_candidate_name(const Probe& probe) const {
  if (probe.key != kLongName) return;
  for (std::size_t pos = home(probe.hash); slots_[pos].entry != 0; pos = (pos + 1) & mask_) {
    const Slot& s = slots_[pos];
    if (s.hash == probe.hash && s.key == kLongName) {
      __builtin_prefetch(arena_.get() + starts_[s.entry - 1]);
      return;
    }
  }
}

// A wrong guess costs reads at random places: after one the guess is tried
// again only now and then, less often after each further wrong one, until
// it hits again.
std::uint32_t LpSymbols::guess(std::string_view name) {
  if (last_ == kMissing) return kMissing;
  if (skip_guesses_ > 0) {
    --skip_guesses_;
    return kMissing;
  }
  const std::uint32_t guessed = last_ < next_.size() ? next_[last_] : kMissing;
  if (guessed != kMissing && this->name(guessed) == name) {
    guess_interval_ = 0;
    return guessed;
  }
  guess_interval_ = std::min<std::uint32_t>(guess_interval_ * 2 + 1, kMaxGuessInterval);
  skip_guesses_ = guess_interval_;
  return kMissing;
}

void LpSymbols::remember(std::uint32_t number) {
  if (last_ != kMissing) {
    if (last_ >= next_.size()) {
      const std::size_t grown = std::min(next_.size() * 2, size());
      next_.resize(std::max<std::size_t>(std::size_t{last_} + 1, grown), kMissing);
    }
    next_[last_] = number;
  }
  last_ = number;
}

// In rounds over a group of names, each reading only what the round before
// fetched: the home slots; for long names the entries of the numbers found
// there with the same hash, then the names those entries point to. Then the
// names are looked up in order.
void LpSymbols::intern_hashed(std::span<const std::string_view> names, std::span<std::uint32_t> numbers,
                              std::span<const std::uint32_t> positions) {
  // While the names follow an order met before, they are not hashed at all;
  // from the first wrong guess on, the table is fetched ahead.
  std::size_t i = 0;
  if (guessed_in_a_row_ >= kGroup) {
    for (; i < positions.size(); ++i) {
      const std::uint32_t number = guess(names[positions[i]]);
      if (number == kMissing) break;
      ++guessed_in_a_row_;
      last_ = number;
      numbers[positions[i]] = number;
    }
  }
  Probe probes[kGroup];
  for (std::size_t begin = i; begin < positions.size(); begin += kGroup) {
    const std::size_t count = std::min(kGroup, positions.size() - begin);
    const auto name = [&](std::size_t k) { return names[positions[begin + k]]; };
    for (std::size_t k = 0; k < count; ++k) {
      probes[k] = probe_of(name(k));
      __builtin_prefetch(&slots_[home(probes[k].hash)]);
    }
    for (std::size_t k = 0; k < count; ++k) fetch_candidate(probes[k]);
    for (std::size_t k = 0; k < count; ++k) fetch_candidate_name(probes[k]);
    for (std::size_t k = 0; k < count; ++k) {
      std::uint32_t number = guess(name(k));
      if (number != kMissing) {
        ++guessed_in_a_row_;
        last_ = number;
      } else {
        guessed_in_a_row_ = 0;
        number = find_or_enter(name(k), probes[k]);
        remember(number);
      }
      numbers[positions[begin + k]] = number;
    }
  }
}

// Numbered names first, then the rest through the table: the order in which
// new names get their numbers is of no account.
void LpSymbols::intern(std::span<const std::string_view> names, std::span<std::uint32_t> numbers) {
  if (names.size() >= kMissing - 1 - size()) throw std::length_error("too many names");
  hashed_.clear();
  numbered_.each_entry(
      names,
      [&](std::size_t i, std::uint32_t& entry) {
        if (entry == NumberedNames::kNone) entry = enter(names[i]);
        numbers[i] = entry;
      },
      [&](std::size_t i) { hashed_.push_back(static_cast<std::uint32_t>(i)); });
  if (hashed_.empty()) return;
  // Growing moves the slots: grow before any is fetched.
  reserve(hashed_.size());
  intern_hashed(names, numbers, hashed_);
}

std::uint32_t LpSymbols::intern(std::string_view name) {
  std::uint32_t number = kMissing;
  intern(std::span<const std::string_view>(&name, 1), std::span<std::uint32_t>(&number, 1));
  return number;
}

}  // namespace qvm::translate::lp
