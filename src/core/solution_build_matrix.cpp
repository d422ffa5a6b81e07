#include "core/solution_build_matrix.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/column_block.hpp"
#include "core/comparator.hpp"
#include "core/row_groups.hpp"
#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// Values are placed, checked and hashed in blocks of rows small enough that
// a block's values and row hashes stay in the first-level cache while every
// column passes over it. Which block a refused value is found in does not
// show: every refusal of a value is the same error, and the tolerance is
// checked before any value.
constexpr std::size_t kColumnBlockRows = 2048;  // columns read where they are
constexpr std::size_t kTileRows = 64;           // rows turned into columns
constexpr std::size_t kTileCols = 64;
// A tile row's stride, kept off multiples of 4 KiB so that its columns do
// not all fall into the same cache sets.
constexpr std::size_t kTileStride = kTileRows + 8;

using Tile = double[kTileCols][kTileStride];

const char* element(const StridedMatrix& m, std::size_t row, std::size_t col) {
  return m.data + static_cast<std::ptrdiff_t>(row) * m.row_stride +
         static_cast<std::ptrdiff_t>(col) * m.col_stride;
}

double load(const char* at) {
  double v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// A block of rows of one column into its sample column and the rows' hashes.
void place(SampleColumn& column, std::span<const double> values, double tol, std::uint64_t* hashes) {
  const std::size_t at = column.size();
  column.append_converted(values, tol);
  mix_into_row_hashes(column.values().data() + at, values.size(), hashes);
}

// Columns whose values lie next to each other (column-major): every block
// is read where it is.
void fill_from_columns(const StridedMatrix& m, std::vector<SampleColumn>& columns, double tol,
                       std::uint64_t* hashes) {
  for (std::size_t begin = 0; begin < m.rows; begin += kColumnBlockRows) {
    const std::size_t size = std::min(kColumnBlockRows, m.rows - begin);
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const char* at = element(m, begin, j);
      if (reinterpret_cast<std::uintptr_t>(at) % alignof(double) == 0) {
        place(columns[j], {reinterpret_cast<const double*>(at), size}, tol, hashes + begin);
      } else {
        double copy[kColumnBlockRows];
        std::memcpy(copy, at, size * sizeof(double));
        place(columns[j], {copy, size}, tol, hashes + begin);
      }
    }
  }
}

// Vectors of eight floats for turning 8 x 8 blocks over in registers; the
// compiler lowers the shuffles to what the processor has
// (__builtin_shufflevector: gcc 12 and clang both have it).
typedef double Lanes __attribute__((vector_size(64)));
#define QVM_PAIR_LOW 0, 8, 2, 10, 4, 12, 6, 14
#define QVM_PAIR_HIGH 1, 9, 3, 11, 5, 13, 7, 15
#define QVM_QUAD_LOW 0, 1, 8, 9, 4, 5, 12, 13
#define QVM_QUAD_HIGH 2, 3, 10, 11, 6, 7, 14, 15
#define QVM_HALF_LOW 0, 1, 2, 3, 8, 9, 10, 11
#define QVM_HALF_HIGH 4, 5, 6, 7, 12, 13, 14, 15

// rows x cols values from rows of contiguous values (`row_stride` bytes
// apart, any sign) into tile[col][row]. Whole 8 x 8 blocks go through
// registers: three rounds of shuffles turn them over.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void turn_contiguous_rows(
    const char* first, std::ptrdiff_t row_stride, std::size_t rows, std::size_t cols, Tile& tile) {
  std::size_t r = 0;
  for (; r + 8 <= rows; r += 8) {
    std::size_t c = 0;
    for (; c + 8 <= cols; c += 8) {
      Lanes in[8];
      for (std::size_t k = 0; k < 8; ++k) {
        std::memcpy(&in[k], first + static_cast<std::ptrdiff_t>(r + k) * row_stride + c * sizeof(double),
                    sizeof(Lanes));
      }
      Lanes pairs[8];
      for (std::size_t k = 0; k < 8; k += 2) {
        pairs[k] = __builtin_shufflevector(in[k], in[k + 1], QVM_PAIR_LOW);
        pairs[k + 1] = __builtin_shufflevector(in[k], in[k + 1], QVM_PAIR_HIGH);
      }
      Lanes quads[8];
      for (std::size_t k = 0; k < 8; k += 4) {
        quads[k] = __builtin_shufflevector(pairs[k], pairs[k + 2], QVM_QUAD_LOW);
        quads[k + 1] = __builtin_shufflevector(pairs[k + 1], pairs[k + 3], QVM_QUAD_LOW);
        quads[k + 2] = __builtin_shufflevector(pairs[k], pairs[k + 2], QVM_QUAD_HIGH);
        quads[k + 3] = __builtin_shufflevector(pairs[k + 1], pairs[k + 3], QVM_QUAD_HIGH);
      }
      for (std::size_t k = 0; k < 4; ++k) {
        const Lanes low = __builtin_shufflevector(quads[k], quads[k + 4], QVM_HALF_LOW);
        const Lanes high = __builtin_shufflevector(quads[k], quads[k + 4], QVM_HALF_HIGH);
        std::memcpy(&tile[c + k][r], &low, sizeof(Lanes));
        std::memcpy(&tile[c + k + 4][r], &high, sizeof(Lanes));
      }
    }
    for (; c < cols; ++c) {
      for (std::size_t k = r; k < r + 8; ++k) {
        tile[c][k] = load(first + static_cast<std::ptrdiff_t>(k) * row_stride + c * sizeof(double));
      }
    }
  }
  for (; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      tile[c][r] = load(first + static_cast<std::ptrdiff_t>(r) * row_stride + c * sizeof(double));
    }
  }
}

#undef QVM_PAIR_LOW
#undef QVM_PAIR_HIGH
#undef QVM_QUAD_LOW
#undef QVM_QUAD_HIGH
#undef QVM_HALF_LOW
#undef QVM_HALF_HIGH

// The same for any strides, read along the smaller one.
void turn_strided(const StridedMatrix& m, std::size_t r0, std::size_t c0, std::size_t rows, std::size_t cols,
                  Tile& tile) {
  if (std::abs(m.col_stride) <= std::abs(m.row_stride)) {
    for (std::size_t r = 0; r < rows; ++r) {
      const char* row = element(m, r0 + r, c0);
      for (std::size_t c = 0; c < cols; ++c) {
        tile[c][r] = load(row + static_cast<std::ptrdiff_t>(c) * m.col_stride);
      }
    }
    return;
  }
  for (std::size_t c = 0; c < cols; ++c) {
    const char* column = element(m, r0, c0 + c);
    for (std::size_t r = 0; r < rows; ++r) {
      tile[c][r] = load(column + static_cast<std::ptrdiff_t>(r) * m.row_stride);
    }
  }
}

// Any other layout (row-major, strided, reversed): tiles of rows by columns
// are turned over in cache, so the matrix is read along its rows and every
// column is written in runs.
void fill_from_tiles(const StridedMatrix& m, std::vector<SampleColumn>& columns, double tol,
                     std::uint64_t* hashes) {
  const bool contiguous_rows = m.col_stride == static_cast<std::ptrdiff_t>(sizeof(double));
  Tile tile;
  for (std::size_t r0 = 0; r0 < m.rows; r0 += kTileRows) {
    const std::size_t rows = std::min(kTileRows, m.rows - r0);
    for (std::size_t c0 = 0; c0 < columns.size(); c0 += kTileCols) {
      const std::size_t cols = std::min(kTileCols, columns.size() - c0);
      if (contiguous_rows) {
        turn_contiguous_rows(element(m, r0, c0), m.row_stride, rows, cols, tile);
      } else {
        turn_strided(m, r0, c0, rows, cols, tile);
      }
      for (std::size_t c = 0; c < cols; ++c) place(columns[c0 + c], {tile[c], rows}, tol, hashes + r0);
    }
  }
}

}  // namespace

MatrixColumns matrix_columns(const StridedMatrix& matrix, std::span<const SampleKind> kinds,
                             std::optional<double> tol) {
  if (kinds.size() > matrix.cols) internal_fault("more sample columns than matrix columns");
  MatrixColumns out;
  const bool checks_whole =
      std::any_of(kinds.begin(), kinds.end(), [](SampleKind k) { return k != SampleKind::Real; });
  const double checked_tol = matrix.rows != 0 && checks_whole ? checked_tolerance(tol) : 0.0;
  // Every column in a run of one block: one allocation for the matrix.
  out.columns.reserve(kinds.size());
  if (matrix.rows == 0 || kinds.empty()) {
    for (SampleKind kind : kinds) out.columns.emplace_back(kind);
  } else {
    const std::shared_ptr<ColumnBlock> block = ColumnBlock::allocate(kinds.size(), matrix.rows);
    for (std::size_t j = 0; j < kinds.size(); ++j) out.columns.emplace_back(kinds[j], ColumnValues(block, j));
  }
  out.row_hashes.assign(matrix.rows, kRowHashSeed);
  if (matrix.row_stride == static_cast<std::ptrdiff_t>(sizeof(double))) {
    fill_from_columns(matrix, out.columns, checked_tol, out.row_hashes.data());
  } else {
    fill_from_tiles(matrix, out.columns, checked_tol, out.row_hashes.data());
  }
  return out;
}

}  // namespace qvm
