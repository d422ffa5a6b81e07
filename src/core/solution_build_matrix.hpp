// The columns of a matrix of samples (one row per sample) as typed sample
// columns, with the hash of every row made on the way, at the speed of a
// copy whatever the matrix's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/sample_column.hpp"
#include "core/solution_build.hpp"

namespace qvm {

struct MatrixColumns {
  std::vector<SampleColumn> columns;
  // One per row, as row_groups.hpp makes them, over `columns` in order.
  std::vector<std::uint64_t> row_hashes;
};

// Matrix column j becomes a column of kind kinds[j], its values passing the
// typed value check (SampleColumn::push_converted) as if column 0 were
// placed first, row 0 first, then column 1, and so on: an invalid
// tolerance throws before any value when a row and a binary, spin or
// integer column exist, and a value that does not fit its kind throws
// SampleIncompatibleVtype. More kinds than matrix columns is an internal
// fault.
MatrixColumns matrix_columns(const StridedMatrix& matrix, std::span<const SampleKind> kinds,
                             std::optional<double> tol);

}  // namespace qvm
