// The dense matrix of a QUBO. It is symmetric by construction, so it is kept
// as its upper triangle: half the memory, and filling it needs no mirrored
// writes. The full matrix is written out only when it is handed out.
#pragma once

#include <cstddef>
#include <memory>

namespace qvm {

// Asks the system to back a block of memory of at least kHugePagesFrom bytes
// with huge pages where it can (Linux; only a hint): the full matrix is
// written a column at a time below its diagonal, each row on a page of its
// own with small pages.
constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;
void ask_for_huge_pages(void* data, std::size_t bytes) noexcept;

// n * n, or std::bad_alloc when no allocation could hold that many doubles.
std::size_t square_size(std::size_t n);

// A symmetric n x n matrix of doubles kept as its upper triangle, row by row:
// row p holds the entries (p, p), (p, p + 1), ..., (p, n - 1).
class SymmetricMatrix {
 public:
  SymmetricMatrix() = default;
  // All 0.0, taken zeroed from the allocator, so that fresh pages are not
  // cleared a second time and pages never written stay shared zero pages.
  // Throws std::bad_alloc when n * n doubles cannot be counted or the
  // triangle cannot be allocated.
  static SymmetricMatrix zeroed(std::size_t n);
  // Not initialised: for a caller that writes every entry.
  static SymmetricMatrix unfilled(std::size_t n);

  std::size_t side() const noexcept { return n_; }

  // The stored part of row p: entry (p, q), q >= p, is upper_row(p)[q - p].
  double* upper_row(std::size_t p) noexcept { return data_.get() + row_offset(p); }
  const double* upper_row(std::size_t p) const noexcept { return data_.get() + row_offset(p); }

  // Entry (p, q) in either order.
  double at(std::size_t p, std::size_t q) const noexcept {
    return p <= q ? upper_row(p)[q - p] : upper_row(q)[p - q];
  }

  // All n * n entries, row-major, into `out`; every entry of `out` is
  // written once.
  void write_full(double* out) const noexcept;

 private:
  struct Free {
    void operator()(double* p) const noexcept;
  };
  SymmetricMatrix(std::size_t n, bool zero);

  // The entries of rows 0 .. p-1: n + (n - 1) + ... + (n - p + 1).
  std::size_t row_offset(std::size_t p) const noexcept { return p * (2 * n_ + 1 - p) / 2; }

  std::unique_ptr<double[], Free> data_;
  std::size_t n_ = 0;
};

// Writes the full matrix of a SymmetricMatrix into a row-major n * n `out`
// strip of rows by strip, for a caller that fills the stored rows in order
// and writes each strip out while its rows are still in the cache:
//
//   FullMatrixWriter writer(matrix, out);
//   for (p = 0; p < n; ++p) {
//     fill row p of matrix;
//     if (p + 1 == writer.strip_end()) writer.write_strip();
//   }
//   writer.finish();
//
// A strip gives the entries (p, q) and (q, p) of its rows p and every
// q >= p. When every row of `out` starts at the same place in a cache line,
// strips are laid on whole cache lines and the mirror below the diagonal
// goes straight to memory (streaming stores), past the caches.
class FullMatrixWriter {
 public:
  FullMatrixWriter(const SymmetricMatrix& matrix, double* out) noexcept;
  FullMatrixWriter(const FullMatrixWriter&) = delete;
  FullMatrixWriter& operator=(const FullMatrixWriter&) = delete;

  // One past the last row of the next strip (the side when all are written).
  std::size_t strip_end() const noexcept { return end_; }
  // Every strip written.
  bool done() const noexcept { return begin_ >= matrix_.side(); }
  // The next strip, whose stored rows are all filled.
  void write_strip() noexcept;
  // Makes streamed entries visible like ordinary stores; call once after
  // the last strip.
  void finish() noexcept;

 private:
  const SymmetricMatrix& matrix_;
  double* out_;
  bool streaming_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace qvm
