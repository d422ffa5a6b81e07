// The dense matrix of a QUBO. It is symmetric by construction, so it is kept
// as its upper triangle: half the memory, and filling it needs no mirrored
// writes. The full matrix is written out only when it is handed out.
#pragma once

#include <cstddef>
#include <memory>

namespace qvm {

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
  // written once. A large matrix goes to memory past the caches, in whole
  // cache lines: it would only push out of them what its reader needs next.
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

}  // namespace qvm
