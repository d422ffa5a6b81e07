// Merging identical samples of a solution.
//
// Two samples are identical when the texts of their values agree column by
// column. Distinct floats have distinct shortest texts and every NaN reads
// "NaN", so that is equality of the bit patterns with all NaNs made one.
// Rows are hashed column by column, grouped through one open-addressing
// table in first-seen order, and the duplicates removed in one stable
// compaction of every per-sample vector.
#include <bit>
#include <cmath>

#include "core/per_sample.hpp"
#include "core/solution.hpp"

namespace qvm {
namespace {

constexpr std::uint64_t kNoRow = ~std::uint64_t{0};

inline std::uint64_t canonical_bits(double v) {
  return std::isnan(v) ? 0x7FF8000000000000ULL : std::bit_cast<std::uint64_t>(v);
}

inline std::uint64_t mix_in(std::uint64_t h, std::uint64_t bits) {
  h ^= bits;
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

bool rows_equal(const std::vector<const std::vector<double>*>& columns, std::size_t a, std::size_t b) {
  for (const auto* column : columns) {
    if (canonical_bits((*column)[a]) != canonical_bits((*column)[b])) return false;
  }
  return true;
}

}  // namespace

void Solution::aggregate() {
  if (samples_.empty()) return;
  const std::size_t n = counts_.size();

  std::vector<const std::vector<double>*> columns;
  columns.reserve(samples_.size());
  for (const auto& [name, column] : samples_) {
    if (column.size() != n) internal_fault("sample column length differs from the number of samples");
    columns.push_back(&column.values());
  }

  std::vector<std::uint64_t> hashes(n, 0x243F6A8885A308D3ULL);
  for (const auto* column : columns) {
    const double* values = column->data();
    for (std::size_t r = 0; r < n; ++r) hashes[r] = mix_in(hashes[r], canonical_bits(values[r]));
  }

  std::size_t capacity = 16;
  while (capacity < 2 * n) capacity <<= 1;
  const std::size_t slot_mask = capacity - 1;
  std::vector<std::uint64_t> slots(capacity, kNoRow);
  std::vector<std::uint8_t> keep(n, 1);
  bool any_duplicate = false;

  for (std::size_t r = 0; r < n; ++r) {
    const std::uint64_t h = finish(hashes[r]);
    hashes[r] = h;
    for (std::size_t i = h & slot_mask;; i = (i + 1) & slot_mask) {
      const std::uint64_t first = slots[i];
      if (first == kNoRow) {
        slots[i] = r;
        break;
      }
      if (hashes[first] == h && rows_equal(columns, first, r)) {
        counts_[first] += counts_[r];  // unsigned, wrapping
        keep[r] = 0;
        any_duplicate = true;
        break;
      }
    }
  }
  if (!any_duplicate) return;

  for (auto it = samples_.begin(); it != samples_.end(); ++it) it.value().compact(keep);
  compact_rows(counts_, keep);
  if (raw_energies_) compact_rows(*raw_energies_, keep);
  if (obj_values_) compact_rows(*obj_values_, keep);
  if (feasible_) compact_rows(*feasible_, keep);
  for (auto& [name, flags] : constraints_) compact_rows(flags, keep);
  for (auto& [name, flags] : variable_bounds_) compact_rows(flags, keep);
}

}  // namespace qvm
