#include "core/row_groups.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

constexpr std::size_t kNoRow = ~std::size_t{0};

inline std::uint64_t canonical_bits(double v) {
  return std::isnan(v) ? 0x7FF8000000000000ULL : std::bit_cast<std::uint64_t>(v);
}

inline std::uint64_t mix_in(std::uint64_t h, std::uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

inline std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

// The bit patterns of a column that may take one bit of the key: the
// pattern written as a clear bit and the one written as a set bit.
std::optional<std::pair<std::uint64_t, std::uint64_t>> one_bit_patterns(SampleKind kind) {
  switch (kind) {
    case SampleKind::Binary:
      return std::pair{std::bit_cast<std::uint64_t>(0.0), std::bit_cast<std::uint64_t>(1.0)};
    case SampleKind::Spin:
      return std::pair{std::bit_cast<std::uint64_t>(1.0), std::bit_cast<std::uint64_t>(-1.0)};
    default:
      return std::nullopt;
  }
}

// Sets bit `shift` of plane[r] for every row whose value has the `set`
// pattern; false when a value has neither pattern (never in a checked
// column). Compiled for AVX2 too, where it runs on four rows at a time.
__attribute__((target_clones("avx2", "default"))) bool pack_plane(const double* values, std::size_t n,
                                                                  std::uint64_t clear, std::uint64_t set,
                                                                  unsigned shift, std::uint64_t* plane) {
  std::uint64_t odd = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const auto bits = std::bit_cast<std::uint64_t>(values[r]);
    odd |= static_cast<std::uint64_t>((bits != clear) & (bits != set));
    plane[r] |= static_cast<std::uint64_t>(bits == set) << shift;
  }
  return odd == 0;
}

// Row-major keys of `width` words per row: the bit columns first (column p
// at bit p % 64 of word p / 64), then one word per other column.
std::vector<std::uint64_t> packed_keys(const std::vector<const SampleColumn*>& columns, std::size_t n,
                                       std::size_t& width) {
  std::vector<const SampleColumn*> bit_columns;
  std::vector<const SampleColumn*> word_columns;
  for (const SampleColumn* column : columns) {
    (one_bit_patterns(column->kind()) ? bit_columns : word_columns).push_back(column);
  }
  for (;;) {
    const std::size_t bit_words = (bit_columns.size() + 63) / 64;
    width = bit_words + word_columns.size();
    std::vector<std::uint64_t> keys(n * width, 0);
    // Each word of bit columns is packed as one contiguous plane, then
    // spread into the rows (in place when it is the only word).
    std::vector<std::uint64_t> spare(width == 1 ? 0 : n);
    std::optional<std::size_t> odd;
    for (std::size_t g = 0; g < bit_words && !odd; ++g) {
      std::uint64_t* plane = width == 1 ? keys.data() : spare.data();
      std::fill(spare.begin(), spare.end(), 0);
      for (std::size_t p = 64 * g; p < std::min(bit_columns.size(), 64 * g + 64); ++p) {
        const auto [clear, set] = *one_bit_patterns(bit_columns[p]->kind());
        if (!pack_plane(bit_columns[p]->values().data(), n, clear, set, p % 64, plane)) {
          odd = p;
          break;
        }
      }
      if (width != 1) {
        for (std::size_t r = 0; r < n; ++r) keys[r * width + g] = plane[r];
      }
    }
    if (odd) {
      // That column takes a whole word, and the keys are packed again.
      word_columns.push_back(bit_columns[*odd]);
      bit_columns.erase(bit_columns.begin() + static_cast<std::ptrdiff_t>(*odd));
      continue;
    }
    // Word columns in blocks of rows, so that a block's keys stay in cache
    // while every column passes over it.
    const std::size_t block = std::max<std::size_t>(64, 4096 / width);
    for (std::size_t begin = 0; begin < n; begin += block) {
      const std::size_t end = std::min(n, begin + block);
      for (std::size_t q = 0; q < word_columns.size(); ++q) {
        const double* values = word_columns[q]->values().data();
        std::uint64_t* word = keys.data() + begin * width + bit_words + q;
        for (std::size_t r = begin; r < end; ++r, word += width) *word = canonical_bits(values[r]);
      }
    }
    return keys;
  }
}

// One column's word into a row hash: a bijection of the hash for every
// word, so rows that differ in one column keep different hashes; the
// rotation carries high bits down to where the next product spreads them.
inline std::uint64_t row_mix(std::uint64_t h, std::uint64_t word) {
  return std::rotl((h ^ word) * 0x9E3779B97F4A7C15ULL, 27);
}

// For every row, the first row before it that `same` accepts among those
// with an equal hash (itself when there is none): one open-addressing
// table, probed from `slot_of(hash)`.
template <typename SlotOf, typename Same>
std::vector<std::size_t> first_of_groups(std::span<const std::uint64_t> hashes, SlotOf slot_of, Same same) {
  const std::size_t n = hashes.size();
  std::size_t capacity = 16;
  while (capacity < 2 * n) capacity <<= 1;
  const std::size_t mask = capacity - 1;
  std::vector<std::size_t> slots(capacity, kNoRow);
  std::vector<std::size_t> first(n);
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint64_t h = hashes[r];
    for (std::size_t i = slot_of(h) & mask;; i = (i + 1) & mask) {
      const std::size_t f = slots[i];
      if (f == kNoRow) {
        slots[i] = r;
        first[r] = r;
        break;
      }
      if (hashes[f] == h && same(f, r)) {
        first[r] = f;
        break;
      }
    }
  }
  return first;
}

// For every row, the first row with the same hash (itself for the first).
std::vector<std::size_t> first_by_hash(std::span<const std::uint64_t> hashes) {
  return first_of_groups(hashes, finish, [](std::size_t, std::size_t) { return true; });
}

// Whether rows begin .. begin + n of a column hold the values of the rows
// `first` names for them (canonical bits; a row named for itself agrees).
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) bool agree_with_first(
    const double* values, const std::size_t* first, std::size_t begin, std::size_t n) {
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < n; ++i) {
    differ |= canonical_bits(values[begin + i]) ^ canonical_bits(values[first[i]]);
  }
  return differ == 0;
}

// Whether every row that `first` pairs with an earlier row holds that
// row's values in every column. Blocks of rows, so that a block's pairs
// stay in cache while every column passes over it; blocks without pairs
// are skipped.
bool pairs_hold_equal_rows(const std::vector<const SampleColumn*>& columns,
                           const std::vector<std::size_t>& first) {
  constexpr std::size_t kBlock = 2048;
  const std::size_t n = first.size();
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t size = std::min(kBlock, n - begin);
    bool paired = false;
    for (std::size_t r = begin; r < begin + size; ++r) paired |= first[r] != r;
    if (!paired) continue;
    for (const SampleColumn* column : columns) {
      if (!agree_with_first(column->values().data(), first.data() + begin, begin, size)) return false;
    }
  }
  return true;
}

// Groups rows by their packed keys (one bit per binary or spin value):
// one pass over the values, cheap keys when most columns take one bit.
std::vector<std::size_t> first_by_packed_keys(const std::vector<const SampleColumn*>& columns,
                                              std::size_t n) {
  std::size_t width = 0;
  const std::vector<std::uint64_t> keys = packed_keys(columns, n, width);
  auto key = [&](std::size_t row) { return keys.data() + row * width; };

  std::vector<std::uint64_t> hashes(n);
  for (std::size_t r = 0; r < n; ++r) {
    std::uint64_t h = 0x243F6A8885A308D3ULL;
    const std::uint64_t* k = key(r);
    for (std::size_t w = 0; w < width; ++w) h = mix_in(h, k[w]);
    hashes[r] = finish(h);
  }
  return first_of_groups(
      hashes, [](std::uint64_t h) { return h; },
      [&](std::size_t f, std::size_t r) { return std::equal(key(f), key(f) + width, key(r)); });
}

}  // namespace

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void mix_into_row_hashes(
    const double* values, std::size_t n, std::uint64_t* hashes) {
  for (std::size_t r = 0; r < n; ++r) hashes[r] = row_mix(hashes[r], canonical_bits(values[r]));
}

std::vector<std::uint64_t> row_hashes(const std::vector<const SampleColumn*>& columns, std::size_t n) {
  for (const SampleColumn* column : columns) {
    if (column->size() != n) internal_fault("sample column length differs from the number of samples");
  }
  std::vector<std::uint64_t> hashes(n, kRowHashSeed);
  // Blocks of rows, so that a block's hashes stay in cache while every
  // column passes over it.
  constexpr std::size_t kBlock = 2048;
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t size = std::min(kBlock, n - begin);
    for (const SampleColumn* column : columns) {
      mix_into_row_hashes(column->values().data() + begin, size, hashes.data() + begin);
    }
  }
  return hashes;
}

std::vector<std::size_t> first_occurrences(const std::vector<const SampleColumn*>& columns, std::size_t n,
                                           std::span<const std::uint64_t> hashes) {
  for (const SampleColumn* column : columns) {
    if (column->size() != n) internal_fault("sample column length differs from the number of samples");
  }
  if (hashes.size() != n) internal_fault("row hashes differ in number from the rows");
  std::vector<std::size_t> first = first_by_hash(hashes);
  if (pairs_hold_equal_rows(columns, first)) return first;
  return first_by_packed_keys(columns, n);
}


std::vector<std::size_t> first_occurrences(const std::vector<const SampleColumn*>& columns, std::size_t n) {
  for (const SampleColumn* column : columns) {
    if (column->size() != n) internal_fault("sample column length differs from the number of samples");
  }
  // Binary and spin values pack into bits in one pass; any other column
  // would take a whole word per row, so such rows are hashed instead.
  const bool all_bits = std::all_of(columns.begin(), columns.end(), [](const SampleColumn* column) {
    return one_bit_patterns(column->kind()).has_value();
  });
  if (all_bits) return first_by_packed_keys(columns, n);
  return first_occurrences(columns, n, row_hashes(columns, n));
}

}  // namespace qvm
