// Finding identical rows across sample columns in linear time.
//
// Two rows are identical when every column holds the same value text at both:
// distinct floats have distinct shortest texts and every NaN reads "NaN", so
// that is equality of bit patterns with all NaNs made one (-0.0 and 0.0
// differ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/sample_column.hpp"

namespace qvm {

// For every row, the first row identical to it (itself for a first
// occurrence). Every column has `n` values (otherwise an internal fault).
//
// Each row becomes one packed key: a column holding only two bit patterns
// (every binary and spin column) takes one bit, any other column one 64-bit
// word of canonical bits. Keys are hashed and grouped through one
// open-addressing table in row order and compared whole on equal hashes, so
// the result is exact whatever the hashes do.
std::vector<std::size_t> first_occurrences(const std::vector<const SampleColumn*>& columns, std::size_t n);

}  // namespace qvm
