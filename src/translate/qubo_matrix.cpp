#include "translate/qubo_matrix.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qvm {

// n * n, or std::bad_alloc when no allocation could hold that many doubles.
std::size_t square_size(std::size_t n) {
  constexpr auto kMaxDoubles = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double);
  if (n != 0 && n > kMaxDoubles / n) throw std::bad_alloc();
  return n * n;
}

namespace {

constexpr std::size_t kTile = 8;

// Two doubles in one vector register; loads and stores go through memcpy,
// which allows any alignment.
using Pair = double __attribute__((vector_size(16)));

Pair load_pair(const double* from) {
  Pair v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void store_pair(double* to, Pair v) { std::memcpy(to, &v, sizeof v); }

// The mirror of a tile of kTile rows from p0 on and kTile columns from q0 on
// (q0 >= p0 + kTile): entry (p, q) written to (q, p), in blocks of 2 x 2
// swapped across the diagonal in registers, so that both sides read and
// write whole cache lines. rows[i][q] is entry (p0 + i, q).
void mirror_full_tile(const double* const* rows, std::size_t p0, std::size_t q0, std::size_t n, double* out) {
  for (std::size_t i = 0; i < kTile; i += 2) {
    for (std::size_t j = 0; j < kTile; j += 2) {
      const Pair a = load_pair(rows[i] + q0 + j);
      const Pair b = load_pair(rows[i + 1] + q0 + j);
      double* to = out + (q0 + j) * n + p0 + i;
      store_pair(to, __builtin_shufflevector(a, b, 0, 2));
      store_pair(to + n, __builtin_shufflevector(a, b, 1, 3));
    }
  }
}

}  // namespace

SymmetricMatrix::SymmetricMatrix(std::size_t n, bool zero) : n_(n) {
  square_size(n);
  const std::size_t size = n * (n + 1) / 2;
  if (size == 0) return;
  data_.reset(static_cast<double*>(zero ? std::calloc(size, sizeof(double)) : std::malloc(size * sizeof(double))));
  if (!data_) throw std::bad_alloc();
}

SymmetricMatrix SymmetricMatrix::zeroed(std::size_t n) { return SymmetricMatrix(n, true); }
SymmetricMatrix SymmetricMatrix::unfilled(std::size_t n) { return SymmetricMatrix(n, false); }

void SymmetricMatrix::Free::operator()(double* p) const noexcept { std::free(p); }

// A strip of rows at a time: their stored parts copied to their places,
// then mirrored below the diagonal.
void SymmetricMatrix::write_full(double* out) const noexcept {
  const std::size_t n = n_;
  for (std::size_t p0 = 0; p0 < n; p0 += kTile) {
    const std::size_t height = std::min(kTile, n - p0);
    for (std::size_t p = p0; p < p0 + height; ++p) std::memcpy(out + p * n + p, upper_row(p), (n - p) * sizeof(double));
    // rows[i][q] is entry (p0 + i, q) for q >= p0 + i: the stored row shifted
    // back by its first column, which stays inside the triangle.
    const double* rows[kTile];
    for (std::size_t i = 0; i < height; ++i) rows[i] = upper_row(p0 + i) - (p0 + i);
    for (std::size_t q = p0 + 1; q < p0 + height; ++q) {
      for (std::size_t p = p0; p < q; ++p) out[q * n + p] = rows[p - p0][q];
    }
    std::size_t q0 = p0 + height;
    if (height == kTile) {
      for (; q0 + kTile <= n; q0 += kTile) mirror_full_tile(rows, p0, q0, n, out);
    }
    for (; q0 < n; ++q0) {
      for (std::size_t i = 0; i < height; ++i) out[q0 * n + p0 + i] = rows[i][q0];
    }
  }
}

}  // namespace qvm
