// Finding identical rows across sample columns in linear time.
//
// Two rows are identical when every column holds the same value text at both:
// distinct floats have distinct shortest texts and every NaN reads "NaN", so
// that is equality of bit patterns with all NaNs made one (-0.0 and 0.0
// differ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/sample_column.hpp"

namespace qvm {

// For every row, the first row identical to it (itself for a first
// occurrence). Every column has `n` values (otherwise an internal fault).
//
// Over binary and spin columns only, each row becomes one packed key: a
// column holding only two bit patterns takes one bit, any other column one
// 64-bit word of canonical bits. Keys are hashed and grouped through one
// open-addressing table in row order and compared whole on equal hashes, so
// the result is exact whatever the hashes do. With any other column, rows
// are grouped by their row hashes (below) instead, which never builds a
// word per value.
std::vector<std::size_t> first_occurrences(const std::vector<const SampleColumn*>& columns, std::size_t n);

// Row hashes built column by column, so that a builder can hash its rows
// while it writes its columns: every row starts at kRowHashSeed, and every
// column's values are mixed in, the columns in one order (any, the same for
// every row). The values' canonical bits are mixed (every NaN alike), so
// identical rows have equal hashes; rows that differ in one column never
// do.
inline constexpr std::uint64_t kRowHashSeed = 0x243F6A8885A308D3ULL;
void mix_into_row_hashes(const double* values, std::size_t n, std::uint64_t* hashes);
// The hashes of `n` rows over the columns in their order.
std::vector<std::uint64_t> row_hashes(const std::vector<const SampleColumn*>& columns, std::size_t n);

// first_occurrences for rows hashed as above (`hashes` one per row, over
// these columns). Rows with equal hashes are compared value by value,
// column by column; when such rows differ after all (hashes collide),
// the result comes from packed keys, so it is exact either way.
std::vector<std::size_t> first_occurrences(const std::vector<const SampleColumn*>& columns, std::size_t n,
                                           std::span<const std::uint64_t> hashes);

}  // namespace qvm
