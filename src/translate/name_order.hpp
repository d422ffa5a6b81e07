// The byte-wise order of names, for readers that number variables by it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qvm::translate {

namespace detail {

// The first eight bytes, big-endian, zero-padded: comparing keys compares
// the names' prefixes byte-wise (names hold no NUL byte, so a shorter name
// sorts first).
inline std::uint64_t prefix_key(std::string_view name) {
  std::uint64_t key = 0;
  const std::size_t n = std::min<std::size_t>(name.size(), 8);
  for (std::size_t i = 0; i < n; ++i)
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
  return key;
}

}  // namespace detail

// Byte-wise ascending order of `count` names, name k given by name_at(k)
// (a prefix before every longer name): the positions in that order.
template <typename NameAt>
std::vector<std::uint32_t> byte_order_of(std::size_t count, const NameAt& name_at) {
  using detail::prefix_key;
  // Twelve bytes, not sixteen: the passes below move every entry.
  struct [[gnu::packed]] Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  static_assert(sizeof(Keyed) == 12);
  constexpr unsigned kBits = 11;
  constexpr std::size_t kParts = std::size_t{1} << kBits;
  constexpr std::size_t kDigits = (64 + kBits - 1) / kBits;
  const std::size_t n = count;
  const bool radix = n >= 4096;
  std::vector<Keyed> keyed(n);
  // The counts of every digit's values, all taken in the pass that makes
  // the keys.
  std::vector<std::size_t> counts(radix ? kDigits * kParts : 0);
  std::uint64_t all_or = 0, all_and = ~std::uint64_t{0};
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t key = prefix_key(name_at(i));
    keyed[i] = Keyed{key, i};
    all_or |= key;
    all_and &= key;
    if (radix) {
      for (std::size_t d = 0; d < kDigits; ++d) ++counts[d * kParts + ((key >> (d * kBits)) & (kParts - 1))];
    }
  }
  // Equal prefixes are ordered by the whole names, equal names by position.
  const auto before = [&](const Keyed& a, const Keyed& b) {
    const std::uint64_t ka = a.key, kb = b.key;
    if (ka != kb) return ka < kb;
    const int c = name_at(a.index).compare(name_at(b.index));
    return c != 0 ? c < 0 : a.index < b.index;
  };
  // Least significant digit first, eleven bits at a time (few enough parts
  // for each pass to stay in cache), skipping digits no two prefixes differ
  // in; then runs of equal prefixes are ordered by the whole names.
  const std::uint64_t varying = all_or ^ all_and;
  if (radix) {
    std::vector<Keyed> spread(n);
    for (std::size_t d = 0; d < kDigits; ++d) {
      const unsigned shift = static_cast<unsigned>(d * kBits);
      if (((varying >> shift) & (kParts - 1)) == 0) continue;
      std::size_t* starts = counts.data() + d * kParts;
      std::size_t sum = 0;
      for (std::size_t p = 0; p < kParts; ++p) sum += std::exchange(starts[p], sum);
      for (const Keyed& k : keyed) spread[starts[(k.key >> shift) & (kParts - 1)]++] = k;
      keyed.swap(spread);
    }
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && keyed[end].key == keyed[begin].key) ++end;
      if (end - begin > 1) {
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(begin),
                  keyed.begin() + static_cast<std::ptrdiff_t>(end), before);
      }
      begin = end;
    }
  } else {
    std::sort(keyed.begin(), keyed.end(), before);
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].index;
  return order;
}

}  // namespace qvm::translate
