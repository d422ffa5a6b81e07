#include "translate/qubo_matrix.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvm {

// n * n, or std::bad_alloc when no allocation could hold that many doubles.
std::size_t square_size(std::size_t n) {
  constexpr auto kMaxDoubles = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double);
  if (n != 0 && n > kMaxDoubles / n) throw std::bad_alloc();
  return n * n;
}

namespace {

constexpr std::size_t kTile = 8;
// Rows of a strip: their stored parts (at most 16 KB each for a 2,000-row
// matrix) stay in a core's cache while they are mirrored.
constexpr std::size_t kStrip = 32;
// Doubles in a cache line.
constexpr std::size_t kLine = 64 / sizeof(double);
// Smaller matrices are left in the caches, where their reader finds them.
constexpr std::size_t kStreamFromBytes = std::size_t{8} << 20;

// Doubles from `at` to the next cache line boundary (0 on one).
std::size_t doubles_to_line(const double* at) {
  return (kLine - reinterpret_cast<std::uintptr_t>(at) / sizeof(double) % kLine) % kLine;
}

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
void mirror_tile(const double* const* rows, std::size_t p0, std::size_t q0, std::size_t n, double* out) {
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

#ifdef __SSE2__
constexpr bool kCanStream = true;

// `count` doubles from `from` to `to`: the whole cache lines of `to` with
// streaming stores, the parts of lines at either end with ordinary ones
// (other writers share those lines).
void copy_streaming(double* to, const double* from, std::size_t count) {
  const std::size_t head = std::min(count, doubles_to_line(to));
  const std::size_t lines = (count - head) / kLine * kLine;
  std::memcpy(to, from, head * sizeof(double));
  for (std::size_t k = head; k < head + lines; k += 2) _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
  std::memcpy(to + head + lines, from + head + lines, (count - head - lines) * sizeof(double));
}

// Columns lo .. hi - 1 of `row` (row q of the full matrix), all below the
// diagonal: entry (c, q) is rows[c - p0][q]. Whole cache lines go out with
// streaming stores, the parts of lines at either end with ordinary ones.
void write_mirror_run(const double* const* rows, std::size_t p0, std::size_t q, double* row, std::size_t lo,
                      std::size_t hi) {
  std::size_t c = lo;
  const std::size_t first_line = std::min(hi, lo + doubles_to_line(row + lo));
  for (; c < first_line; ++c) row[c] = rows[c - p0][q];
  for (; c + kLine <= hi; c += kLine) {
    for (std::size_t k = c; k < c + kLine; k += 2) {
      _mm_stream_pd(row + k, _mm_set_pd(rows[k + 1 - p0][q], rows[k - p0][q]));
    }
  }
  for (; c < hi; ++c) row[c] = rows[c - p0][q];
}

void fence_streamed_stores() noexcept { _mm_sfence(); }
#else
constexpr bool kCanStream = false;

void copy_streaming(double* to, const double* from, std::size_t count) {
  std::memcpy(to, from, count * sizeof(double));
}

void write_mirror_run(const double* const* rows, std::size_t p0, std::size_t q, double* row, std::size_t lo,
                      std::size_t hi) {
  for (std::size_t c = lo; c < hi; ++c) row[c] = rows[c - p0][q];
}

void fence_streamed_stores() noexcept {}
#endif

// The mirror of a square block of a strip's kStrip rows (from p0 on) and as
// many columns from q0 on, tile by tile. A block touches only kStrip rows on
// either side, so few pages are in use at once.
void mirror_block(const double* const* rows, std::size_t p0, std::size_t q0, std::size_t n, double* out) {
  for (std::size_t j = 0; j < kStrip; j += kTile) {
    for (std::size_t i = 0; i < kStrip; i += kTile) mirror_tile(rows + i, p0 + i, q0 + j, n, out);
  }
}

// The mirror of the strip's rows p0 .. p0 + height - 1 with streaming
// stores, for any side and any start of `out`. Each row q of the full
// matrix is cut below its diagonal at its own cache line boundaries: a strip
// writes the lines that begin among its columns (the first strip also the
// part of a line before a row's first boundary), so lines of every row are
// written whole, by one strip, and reach a few columns into the next strip,
// whose stored rows are read for them.
void mirror_strip_streaming(const SymmetricMatrix& matrix, std::size_t p0, std::size_t height, double* out) {
  const std::size_t n = matrix.side();
  const double* rows[kStrip + kLine];
  const std::size_t reach = std::min(n, p0 + height + kLine) - p0;
  for (std::size_t i = 0; i < reach; ++i) rows[i] = matrix.upper_row(p0 + i) - (p0 + i);
  for (std::size_t q = p0 + 1; q < n; ++q) {
    double* row = out + q * n;
    const std::size_t lo = p0 == 0 ? 0 : p0 + doubles_to_line(row + p0);
    const std::size_t hi = std::min(q, p0 + height + doubles_to_line(row + p0 + height));
    if (lo < hi) write_mirror_run(rows, p0, q, row, lo, hi);
  }
}

// Rows p0 .. p0 + height - 1 (height <= kStrip) of a full matrix with
// ordinary stores: their stored parts copied to their places, then mirrored
// below the diagonal, within the strip entry by entry, beyond it block by
// block.
void write_strip(const SymmetricMatrix& matrix, std::size_t p0, std::size_t height, double* out) {
  const std::size_t n = matrix.side();
  for (std::size_t p = p0; p < p0 + height; ++p) {
    std::memcpy(out + p * n + p, matrix.upper_row(p), (n - p) * sizeof(double));
  }
  // rows[i][q] is entry (p0 + i, q) for q >= p0 + i: the stored row shifted
  // back by its first column, which stays inside the triangle.
  const double* rows[kStrip];
  for (std::size_t i = 0; i < height; ++i) rows[i] = matrix.upper_row(p0 + i) - (p0 + i);
  for (std::size_t q = p0 + 1; q < p0 + height; ++q) {
    for (std::size_t p = p0; p < q; ++p) out[q * n + p] = rows[p - p0][q];
  }
  std::size_t q0 = p0 + height;
  if (height == kStrip) {
    for (; q0 + kStrip <= n; q0 += kStrip) mirror_block(rows, p0, q0, n, out);
  }
  for (; q0 < n; ++q0) {
    for (std::size_t i = 0; i < height; ++i) out[q0 * n + p0 + i] = rows[i][q0];
  }
}

// The same with streaming stores.
void write_strip_streaming(const SymmetricMatrix& matrix, std::size_t p0, std::size_t height, double* out) {
  const std::size_t n = matrix.side();
  for (std::size_t p = p0; p < p0 + height; ++p) copy_streaming(out + p * n + p, matrix.upper_row(p), n - p);
  mirror_strip_streaming(matrix, p0, height, out);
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

void SymmetricMatrix::write_full(double* out) const noexcept {
  const std::size_t n = n_;
  const bool streaming = kCanStream && n * n * sizeof(double) >= kStreamFromBytes;
  for (std::size_t p0 = 0; p0 < n; p0 += kStrip) {
    const std::size_t height = std::min(kStrip, n - p0);
    if (streaming) {
      write_strip_streaming(*this, p0, height, out);
    } else {
      write_strip(*this, p0, height, out);
    }
  }
  if (streaming) fence_streamed_stores();
}

}  // namespace qvm
