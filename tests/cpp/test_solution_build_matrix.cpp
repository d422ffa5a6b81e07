// Matrix columns: every layout gives what placing the values one by one
// gives, and the row hashes made on the way are those of the finished
// columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/row_groups.hpp"
#include "core/solution_build_matrix.hpp"
#include "core_test_util.hpp"
#include "util/chacha.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;
using testing::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr SampleKind kKinds[] = {SampleKind::Binary, SampleKind::Spin, SampleKind::Integer, SampleKind::Real};

// Values of a kind, some of them only whole within the default tolerance
// or negative zeros, so that blocks take the value-by-value path too.
double draw(SampleKind kind, ChaCha12Rng& rng) {
  const std::uint32_t u = rng.next_u32();
  switch (kind) {
    case SampleKind::Binary: {
      const double values[] = {0.0, 1.0, 1.0, 0.0, -0.0, 0.9999999};
      return values[u % 6];
    }
    case SampleKind::Spin: {
      const double values[] = {1.0, -1.0, -1.0, 1.0000001};
      return values[u % 4];
    }
    case SampleKind::Integer:
      return u % 9 == 0 ? 3.0000002 : static_cast<double>(static_cast<int>(u % 7) - 3);
    case SampleKind::Real: {
      const double values[] = {0.0, -0.0, kNaN, 0.5, -1e300};
      return values[u % 5];
    }
  }
  return 0.0;
}

// A rows x cols matrix of values stored in several layouts.
struct Values {
  std::size_t rows, cols;
  std::vector<SampleKind> kinds;
  std::vector<double> at;  // row-major

  double operator()(std::size_t r, std::size_t c) const { return at[r * cols + c]; }
};

Values make_values(std::size_t rows, std::size_t cols, std::uint64_t seed) {
  ChaCha12Rng rng = ChaCha12Rng::from_seed(seed);
  Values v{rows, cols, {}, {}};
  for (std::size_t c = 0; c < cols; ++c) v.kinds.push_back(kKinds[c % 4]);
  // Every third row repeats an earlier one, so that hashes meet.
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      v.at.push_back(r % 3 == 2 ? v(r / 2, c) : draw(v.kinds[c], rng));
    }
  }
  return v;
}

enum class Layout {
  RowMajor,
  ColumnMajor,
  RowsReversed,
  ColumnsReversed,
  EveryOtherColumn,
  UnalignedRows,
  UnalignedColumns,
};

// Storage for one layout; the matrix views it.
struct Stored {
  std::vector<char> bytes;
  StridedMatrix matrix;
};

Stored store(const Values& v, Layout layout) {
  Stored s;
  const auto f = static_cast<std::ptrdiff_t>(sizeof(double));
  const auto rows = static_cast<std::ptrdiff_t>(v.rows);
  const auto cols = static_cast<std::ptrdiff_t>(v.cols);
  const std::size_t offset = layout == Layout::UnalignedRows || layout == Layout::UnalignedColumns ? 1 : 0;
  const std::size_t width = layout == Layout::EveryOtherColumn ? 2 * v.cols : v.cols;
  s.bytes.assign(offset + v.rows * width * sizeof(double) + sizeof(double), 0);
  auto put = [&](std::size_t index, double value) {
    std::memcpy(s.bytes.data() + offset + index * sizeof(double), &value, sizeof value);
  };
  const char* base = s.bytes.data() + offset;
  const bool column_major = layout == Layout::ColumnMajor || layout == Layout::ColumnsReversed ||
                            layout == Layout::UnalignedColumns;
  for (std::size_t r = 0; r < v.rows; ++r) {
    for (std::size_t c = 0; c < v.cols; ++c) {
      if (column_major) {
        put(c * v.rows + r, v(r, c));
      } else {
        put(r * width + (layout == Layout::EveryOtherColumn ? 2 * c : c), v(r, c));
      }
    }
  }
  switch (layout) {
    case Layout::RowMajor:
    case Layout::UnalignedRows:
      s.matrix = {base, v.rows, v.cols, cols * f, f};
      break;
    case Layout::ColumnMajor:
    case Layout::UnalignedColumns:
      s.matrix = {base, v.rows, v.cols, f, rows * f};
      break;
    case Layout::EveryOtherColumn:
      s.matrix = {base, v.rows, v.cols, 2 * cols * f, 2 * f};
      break;
    case Layout::RowsReversed: {
      // Stored with the rows upside down, viewed through a negative stride.
      std::vector<char> flipped(s.bytes.size());
      for (std::size_t r = 0; r < v.rows; ++r) {
        std::memcpy(flipped.data() + (v.rows - 1 - r) * v.cols * sizeof(double),
                    s.bytes.data() + r * v.cols * sizeof(double), v.cols * sizeof(double));
      }
      s.bytes = std::move(flipped);
      const char* last = s.bytes.data() + (v.rows == 0 ? 0 : (v.rows - 1) * v.cols * sizeof(double));
      s.matrix = {last, v.rows, v.cols, -cols * f, f};
      break;
    }
    case Layout::ColumnsReversed: {
      std::vector<char> flipped(s.bytes.size());
      for (std::size_t c = 0; c < v.cols; ++c) {
        std::memcpy(flipped.data() + (v.cols - 1 - c) * v.rows * sizeof(double),
                    s.bytes.data() + c * v.rows * sizeof(double), v.rows * sizeof(double));
      }
      s.bytes = std::move(flipped);
      const char* last = s.bytes.data() + (v.cols == 0 ? 0 : (v.cols - 1) * v.rows * sizeof(double));
      s.matrix = {last, v.rows, v.cols, f, -rows * f};
      break;
    }
  }
  return s;
}

// What placing the values one by one, column 0 first, gives.
std::vector<SampleColumn> one_by_one(const Values& v, std::optional<double> tol) {
  std::vector<SampleColumn> out;
  for (std::size_t c = 0; c < v.cols; ++c) {
    std::vector<double> values;
    for (std::size_t r = 0; r < v.rows; ++r) values.push_back(v(r, c));
    out.push_back(SampleColumn::converted(v.kinds[c], std::span<const double>(values), tol));
  }
  return out;
}

const Layout kLayouts[] = {Layout::RowMajor,         Layout::ColumnMajor,   Layout::RowsReversed,
                           Layout::ColumnsReversed,  Layout::EveryOtherColumn, Layout::UnalignedRows,
                           Layout::UnalignedColumns};

// Shapes around the block edges: 8 x 8 register blocks, 64 x 64 tiles,
// 2048-row column blocks.
struct Shape {
  std::size_t rows, cols;
};
const Shape kShapes[] = {{0, 3}, {1, 1}, {3, 0}, {7, 9}, {64, 64}, {131, 70}, {2049, 11}, {4100, 3}};

TEST(MatrixColumns, EveryLayoutPlacesAsOneByOne) {
  for (const Shape& shape : kShapes) {
    const Values v = make_values(shape.rows, shape.cols, shape.rows * 1000 + shape.cols);
    const std::vector<SampleColumn> expected = one_by_one(v, std::nullopt);
    std::vector<const SampleColumn*> views;
    for (const SampleColumn& c : expected) views.push_back(&c);
    const std::vector<std::uint64_t> hashes = row_hashes(views, v.rows);
    for (Layout layout : kLayouts) {
      SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.cols) + ", layout " +
                   std::to_string(static_cast<int>(layout)));
      const Stored stored = store(v, layout);
      const MatrixColumns got = matrix_columns(stored.matrix, v.kinds, std::nullopt);
      ASSERT_EQ(got.columns.size(), v.cols);
      for (std::size_t c = 0; c < v.cols; ++c) {
        ASSERT_EQ(got.columns[c].kind(), v.kinds[c]);
        ASSERT_EQ(got.columns[c].size(), v.rows);
        for (std::size_t r = 0; r < v.rows; ++r) {
          ASSERT_TRUE(same_bits(got.columns[c].values()[r], expected[c].values()[r]) ||
                      (std::isnan(got.columns[c].values()[r]) && std::isnan(expected[c].values()[r])))
              << r << ", " << c;
        }
      }
      EXPECT_EQ(got.row_hashes, hashes);
    }
  }
}

// Fewer kinds than matrix columns: the columns after them are not read.
TEST(MatrixColumns, ColumnsBeyondTheKindsAreNotRead) {
  const Values v = make_values(70, 9, 5);
  const Stored stored = store(v, Layout::RowMajor);
  const std::vector<SampleKind> three(v.kinds.begin(), v.kinds.begin() + 3);
  const MatrixColumns got = matrix_columns(stored.matrix, three, std::nullopt);
  ASSERT_EQ(got.columns.size(), 3u);
  EXPECT_EQ(got.columns[2].values(), one_by_one(v, std::nullopt)[2].values());
  testing::expect_internal_fault([&] {
    const std::vector<SampleKind> ten(10, SampleKind::Real);
    matrix_columns(stored.matrix, ten, std::nullopt);
  });
}

// The refusals of the value check, wherever the value lies: the tolerance
// first (only when a row and a binary, spin or integer column exist), then
// any value that does not fit.
TEST(MatrixColumns, RefusalsInEveryLayout) {
  const std::string bad_tol = "invalid tolerance: tol must be in [0.0, 1.0).";
  const std::string incompatible = "sample contains incompatible variable assignments";
  struct Case {
    std::size_t rows;
    std::vector<SampleKind> kinds;
    std::optional<double> tol;
    std::size_t bad_row, bad_col;  // where 0.5 goes (rows: none)
    std::string message;           // empty: no refusal
  };
  const std::vector<SampleKind> mixed = {SampleKind::Real, SampleKind::Real, SampleKind::Binary};
  const std::vector<SampleKind> reals(3, SampleKind::Real);
  const std::vector<Case> cases = {
      {2100, mixed, 1.0, 2100, 0, bad_tol},
      {2100, mixed, kNaN, 2050, 2, bad_tol},  // the tolerance before the value
      {0, mixed, 1.0, 0, 0, ""},              // no value, no tolerance check
      {2100, reals, 5.0, 2100, 0, ""},        // real columns never read it
      {2100, mixed, std::nullopt, 2050, 2, incompatible},
      {2100, mixed, 0.5, 2050, 2, ""},  // 0.5 is whole within 0.5
      {130, {SampleKind::Integer, SampleKind::Spin, SampleKind::Binary}, std::nullopt, 129, 1, incompatible},
  };
  for (const Case& c : cases) {
    Values v{c.rows, 3, c.kinds, std::vector<double>(c.rows * 3, 1.0)};
    if (c.bad_row < c.rows) v.at[c.bad_row * 3 + c.bad_col] = 0.5;
    for (Layout layout : kLayouts) {
      SCOPED_TRACE(c.message + " layout " + std::to_string(static_cast<int>(layout)) + " rows " +
                   std::to_string(c.rows));
      const Stored stored = store(v, layout);
      if (c.message.empty()) {
        EXPECT_EQ(matrix_columns(stored.matrix, c.kinds, c.tol).columns.size(), 3u);
      } else {
        expect_model_error([&] { matrix_columns(stored.matrix, c.kinds, c.tol); }, c.message);
      }
    }
  }
}

}  // namespace
}  // namespace qvm
