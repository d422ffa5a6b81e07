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

// The same with streaming stores, for a tile whose columns are one whole,
// aligned cache line of every row it writes: each line is written whole,
// two at a time, so the stores combine into full lines on their way to
// memory and the line is never read first.
void mirror_tile_streaming(const double* const* rows, std::size_t p0, std::size_t q0, std::size_t n,
                           double* out) {
  for (std::size_t j = 0; j < kTile; j += 2) {
    for (std::size_t i = 0; i < kTile; i += 2) {
      const __m128d a = _mm_loadu_pd(rows[i] + q0 + j);
      const __m128d b = _mm_loadu_pd(rows[i + 1] + q0 + j);
      double* to = out + (q0 + j) * n + p0 + i;
      _mm_stream_pd(to, _mm_unpacklo_pd(a, b));
      _mm_stream_pd(to + n, _mm_unpackhi_pd(a, b));
    }
  }
}

// `count` doubles from `from` to `to`, the whole cache lines of `to`
// (16-byte aligned) with streaming stores, the parts of lines at either end
// with ordinary ones: other writers share those lines.
void copy_streaming(double* to, const double* from, std::size_t count) {
  const std::size_t head = std::min(count, doubles_to_line(to));
  const std::size_t lines = (count - head) / kLine * kLine;
  std::memcpy(to, from, head * sizeof(double));
  for (std::size_t k = head; k < head + lines; k += 2) _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
  std::memcpy(to + head + lines, from + head + lines, (count - head - lines) * sizeof(double));
}

void fence_streamed_stores() noexcept { _mm_sfence(); }
#else
constexpr bool kCanStream = false;

void mirror_tile_streaming(const double* const* rows, std::size_t p0, std::size_t q0, std::size_t n,
                           double* out) {
  mirror_tile(rows, p0, q0, n, out);
}

void copy_streaming(double* to, const double* from, std::size_t count) {
  std::memcpy(to, from, count * sizeof(double));
}

void fence_streamed_stores() noexcept {}
#endif

// The mirror of a square block of a strip's kStrip rows (from p0 on) and as
// many columns from q0 on, tile by tile. A block touches only kStrip rows on
// either side, so few pages are in use at once.
void mirror_block(const double* const* rows, std::size_t p0, std::size_t q0, std::size_t n, double* out,
                  bool streaming) {
  for (std::size_t j = 0; j < kStrip; j += kTile) {
    for (std::size_t i = 0; i < kStrip; i += kTile) {
      if (streaming) {
        mirror_tile_streaming(rows + i, p0 + i, q0 + j, n, out);
      } else {
        mirror_tile(rows + i, p0 + i, q0 + j, n, out);
      }
    }
  }
}

// Rows p0 .. p0 + height - 1 (height <= kStrip) of a full matrix: their
// stored parts copied to their places, then mirrored below the diagonal,
// within the strip entry by entry, beyond it block by block.
void write_rows_of_strip(const SymmetricMatrix& matrix, std::size_t p0, std::size_t height, double* out,
                         bool streaming) {
  const std::size_t n = matrix.side();
  for (std::size_t p = p0; p < p0 + height; ++p) {
    if (streaming) {
      copy_streaming(out + p * n + p, matrix.upper_row(p), n - p);
    } else {
      std::memcpy(out + p * n + p, matrix.upper_row(p), (n - p) * sizeof(double));
    }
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
    for (; q0 + kStrip <= n; q0 += kStrip) mirror_block(rows, p0, q0, n, out, streaming);
  }
  for (; q0 < n; ++q0) {
    for (std::size_t i = 0; i < height; ++i) out[q0 * n + p0 + i] = rows[i][q0];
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

// Streaming needs every row to start at the same place in a cache line
// (n a multiple of a line), pairs of doubles aligned, and a matrix too large
// to stay in the caches. The first strip then ends where a cache line of
// every row begins, so that each later strip covers whole lines.
void SymmetricMatrix::write_full(double* out) const noexcept {
  const std::size_t n = n_;
  const auto address = reinterpret_cast<std::uintptr_t>(out);
  const bool streaming = kCanStream && n % kLine == 0 && address % (2 * sizeof(double)) == 0 &&
                         n * n * sizeof(double) >= kStreamFromBytes;
  const std::size_t to_line = streaming ? doubles_to_line(out) : 0;
  std::size_t p0 = 0;
  if (to_line > 0) {
    write_rows_of_strip(*this, 0, std::min(n, to_line), out, streaming);
    p0 = to_line;
  }
  for (; p0 < n; p0 += kStrip) write_rows_of_strip(*this, p0, std::min(kStrip, n - p0), out, streaming);
  if (streaming) fence_streamed_stores();
}

}  // namespace qvm
