#include "translate/lp/symbols.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ULL) * (b ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

// The key of a short name is its bytes, zero-padded, with its length in the
// last byte: equal keys are equal names. A long name's key has 0xFF there.
LpSymbols::Probe LpSymbols::probe_of(std::string_view name) {
  std::uint64_t h = name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) h = mix(h, load_bytes(name.data() + i, 8));
  std::uint64_t tail = 0;
  if (i < name.size()) {
    tail = load_bytes(name.data() + i, name.size() - i);
    h = mix(h, tail);
  }
  const std::uint64_t key = name.size() < 8 ? tail | (std::uint64_t{name.size()} << 56) : kLongName;
  return Probe{key, static_cast<std::uint32_t>(mix(h, 0x9e3779b97f4a7c15ULL))};
}

void LpSymbols::reserve(std::size_t more) {
  if (names_.size() >= kMissing - 1 - more) throw std::length_error("too many names");
  while ((names_.size() + more + 1) * 2 > slots_.size()) grow();
}

void LpSymbols::grow() {
  const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
  Table<Slot> old(capacity);
  old.swap(slots_);
  mask_ = capacity - 1;
  for (const Slot& s : old) {
    if (s.number == kMissing) continue;
    std::size_t pos = s.hash & mask_;
    while (slots_[pos].number != kMissing) pos = (pos + 1) & mask_;
    slots_[pos] = s;
  }
}

void LpSymbols::release_index() {
  slots_ = {};
  next_ = {};
  mask_ = 0;
  last_ = kMissing;
}

void LpSymbols::release_names() {
  release_index();
  names_ = {};
}

// In rounds over the group, each reading only what the round before
// fetched: the home slots; for long names the entries of the numbers found
// there with the same hash, then the names those entries point to.
void LpSymbols::prefetch(std::span<const std::string_view> names, const Probe* probes) const {
  for (std::size_t k = 0; k < names.size(); ++k) __builtin_prefetch(&slots_[probes[k].hash & mask_]);
  std::uint32_t candidates[kGroup];
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The first long name along the probe chain with the same hash (a chain
    // mostly stays within the home slot's cache line).
    candidates[k] = kMissing;
    if (probes[k].key != kLongName) continue;
    for (std::size_t pos = probes[k].hash & mask_; slots_[pos].number != kMissing; pos = (pos + 1) & mask_) {
      if (slots_[pos].hash == probes[k].hash && slots_[pos].key == kLongName) {
        candidates[k] = slots_[pos].number;
        __builtin_prefetch(&names_[candidates[k]]);
        break;
      }
    }
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (candidates[k] != kMissing) __builtin_prefetch(names_[candidates[k]].data());
  }
}

std::uint32_t LpSymbols::find_or_enter(std::string_view name, const Probe& probe) {
  for (std::size_t pos = probe.hash & mask_;; pos = (pos + 1) & mask_) {
    Slot& s = slots_[pos];
    if (s.number == kMissing) {
      s = Slot{probe.key, probe.hash, static_cast<std::uint32_t>(names_.size())};
      names_.push_back(name);
      next_.push_back(kMissing);
      return s.number;
    }
    if (holds(s, name, probe)) return s.number;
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
  const std::uint32_t guessed = next_[last_];
  if (guessed != kMissing && names_[guessed] == name) {
    guess_interval_ = 0;
    return guessed;
  }
  guess_interval_ = std::min<std::uint32_t>(guess_interval_ * 2 + 1, kMaxGuessInterval);
  skip_guesses_ = guess_interval_;
  return kMissing;
}

void LpSymbols::remember(std::uint32_t number) {
  if (last_ != kMissing) next_[last_] = number;
  last_ = number;
}

void LpSymbols::intern(std::span<const std::string_view> names, std::span<std::uint32_t> numbers) {
  Probe probes[kGroup];
  for (std::size_t begin = 0; begin < names.size(); begin += kGroup) {
    const std::size_t count = std::min(kGroup, names.size() - begin);
    const std::span<const std::string_view> group = names.subspan(begin, count);
    // Growing moves the slots: grow before they are fetched.
    reserve(count);
    // While a whole group was guessed, names are not hashed at all; from
    // the first wrong guess on the rest of the group is fetched ahead.
    std::size_t hashed_from = count;
    const auto fetch_rest = [&](std::size_t from) {
      for (std::size_t k = from; k < count; ++k) probes[k] = probe_of(group[k]);
      prefetch(group.subspan(from), probes + from);
      hashed_from = from;
    };
    if (guessed_in_a_row_ < kGroup) fetch_rest(0);
    for (std::size_t k = 0; k < count; ++k) {
      std::uint32_t number = guess(group[k]);
      if (number != kMissing) {
        ++guessed_in_a_row_;
        last_ = number;
      } else {
        guessed_in_a_row_ = 0;
        if (k < hashed_from) fetch_rest(k);
        number = find_or_enter(group[k], probes[k]);
        remember(number);
      }
      numbers[begin + k] = number;
    }
  }
}

std::uint32_t LpSymbols::intern(std::string_view name) {
  std::uint32_t number = kMissing;
  intern(std::span<const std::string_view>(&name, 1), std::span<std::uint32_t>(&number, 1));
  return number;
}

}  // namespace qvm::translate::lp
