#include "core/sample_column.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/comparator.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;

[[noreturn]] void incompatible() { throw ModelError(ErrorKind::SampleIncompatibleVtype); }

// Whether every value is one a column of the kind holds as it is; -0.0
// becomes 0.0 in whole kinds (adding +0.0 does that and keeps the rest).
// Branch-free loops, compiled for AVX2 and AVX-512 too: columns are long,
// and blocks of an array are hashed right after with AVX-512.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) bool exact_values_in_place(
    SampleKind kind, double* v, std::size_t n) {
  unsigned bad = 0;
  switch (kind) {
    case SampleKind::Binary:
      for (std::size_t i = 0; i < n; ++i) {
        bad |= static_cast<unsigned>(!((v[i] == 0.0) | (v[i] == 1.0)));
        v[i] += 0.0;
      }
      break;
    case SampleKind::Spin:
      for (std::size_t i = 0; i < n; ++i) bad |= static_cast<unsigned>(!((v[i] == 1.0) | (v[i] == -1.0)));
      break;
    case SampleKind::Integer:
      for (std::size_t i = 0; i < n; ++i) {
        bad |=
            static_cast<unsigned>(!((v[i] >= -kTwoPow63) & (v[i] < kTwoPow63) & (v[i] == std::trunc(v[i]))));
        v[i] += 0.0;
      }
      break;
    case SampleKind::Real:
      break;
  }
  return bad == 0;
}

// Asks the system to map the whole pages of [begin, end) for writing now.
// A hint only: where it is not supported, pages are mapped as they are
// first written, as always.
void prefault_for_writing(const void* begin, const void* end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kWorthIt = 64 * 1024;  // below this, faults cost less than the call
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (last > first && last - first >= kWorthIt) {
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#else
  (void)begin;
  (void)end;
#endif
}

// Converts a stored float to a whole number in (min - 1, max + 1), truncating
// toward zero; anything else cannot come out of a checked column.
std::int64_t stored_whole(double v, double below, double above) {
  if (!(v > below && v < above)) internal_fault("sample value out of range for its column kind");
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::string_view sample_kind_name(SampleKind kind) {
  switch (kind) {
    case SampleKind::Binary:
      return "binary";
    case SampleKind::Spin:
      return "spin";
    case SampleKind::Integer:
      return "integer";
    case SampleKind::Real:
      return "real";
  }
  internal_fault("invalid sample kind");
}

std::string SampleValue::fmt() const {
  if (kind != SampleKind::Real) return std::to_string(whole);
  std::string out = float_to_text(real);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

SampleColumn::SampleColumn(SampleKind kind, ColumnValues storage) : kind_(kind), values_(std::move(storage)) {
  if (!values_.empty()) internal_fault("a new sample column over values never checked");
}

SampleColumn SampleColumn::real(std::vector<double> values) {
  SampleColumn column(SampleKind::Real);
  column.values_ = ColumnValues(std::move(values));
  return column;
}

SampleColumn SampleColumn::exact(SampleKind kind, std::vector<double> values) {
  if (!exact_values_in_place(kind, values.data(), values.size())) incompatible();
  SampleColumn column(kind);
  column.values_ = ColumnValues(std::move(values));
  return column;
}

SampleColumn SampleColumn::converted(SampleKind kind, std::span<const double> values,
                                     std::optional<double> tol) {
  SampleColumn column(kind);
  column.values_.reserve(values.size());
  for (double v : values) column.push_converted(v, tol);
  return column;
}

SampleColumn SampleColumn::converted(SampleKind kind, std::vector<double>&& values,
                                     std::optional<double> tol) {
  if (kind == SampleKind::Real) return real(std::move(values));
  if (values.empty()) return SampleColumn(kind);
  checked_tolerance(tol);
  // Exact values convert to themselves (-0.0 to 0.0, as the pass leaves it).
  if (exact_values_in_place(kind, values.data(), values.size())) {
    SampleColumn column(kind);
    column.values_ = ColumnValues(std::move(values));
    return column;
  }
  return converted(kind, std::span<const double>(values), tol);
}

void SampleColumn::push_converted(double value, std::optional<double> tol) {
  if (kind_ == SampleKind::Real) {
    values_.push_back(value);
    return;
  }
  push_converted_checked(value, checked_tolerance(tol));
}

void SampleColumn::push_converted_checked(double value, double t) {
  if (kind_ == SampleKind::Real) {
    values_.push_back(value);
    return;
  }
  // Values that already are exact values of the kind convert to themselves
  // (-0.0 to 0.0).
  const bool exact = kind_ == SampleKind::Binary ? (value == 0.0 || value == 1.0)
                     : kind_ == SampleKind::Spin ? (value == 1.0 || value == -1.0)
                                                 : (value >= -kTwoPow63 && value < kTwoPow63 && value == std::trunc(value));
  if (exact) {
    values_.push_back(value + 0.0);
    return;
  }
  if (!std::isfinite(value)) incompatible();
  const double r = std::round(value);  // halves away from zero
  const double slack = std::fmax(std::fabs(value), 1.0) * kFloatSpacingAtOne + t;
  if (!(std::fabs(value - r) <= slack)) incompatible();
  double stored = 0.0;
  switch (kind_) {
    case SampleKind::Binary:
      if (r != 0.0 && r != 1.0) incompatible();
      stored = r == 1.0 ? 1.0 : 0.0;
      break;
    case SampleKind::Spin:
      if (r != 1.0 && r != -1.0) incompatible();
      stored = r;
      break;
    case SampleKind::Integer:
      if (!(r >= -kTwoPow63 && r < kTwoPow63)) incompatible();
      stored = static_cast<double>(static_cast<std::int64_t>(r));
      break;
    case SampleKind::Real:
      break;
  }
  values_.push_back(stored);
}

void SampleColumn::append_converted(std::span<const double> values, double tol) {
  const std::size_t at = values_.size();
  values_.append(values);
  if (exact_values_in_place(kind_, values_.mutable_data() + at, values.size())) return;
  values_.truncate(at);
  for (double v : values) push_converted_checked(v, tol);
}

void SampleColumn::append(const SampleColumn& other) {
  if (other.kind_ != kind_ && !other.values_.empty()) {
    throw ModelError(ErrorKind::Dtype, std::string(sample_kind_name(other.kind_)));
  }
  values_.append(std::span<const double>(other.values_.data(), other.values_.size()));
}

void SampleColumn::reserve(std::size_t n) {
  values_.reserve(n);
  prefault_for_writing(values_.end(), values_.data() + values_.capacity());
}

double SampleColumn::value_at(std::size_t index) const { return checked_at(values_, index); }

SampleValue SampleColumn::get(std::size_t index) const {
  const double v = checked_at(values_, index);
  switch (kind_) {
    case SampleKind::Binary:
      return SampleValue::binary(static_cast<std::uint8_t>(stored_whole(v, -1.0, 256.0)));
    case SampleKind::Spin:
      return SampleValue::spin(static_cast<std::int8_t>(stored_whole(v, -129.0, 128.0)));
    case SampleKind::Integer:
      if (!(v >= -kTwoPow63 && v < kTwoPow63))
        internal_fault("sample value out of range for its column kind");
      return SampleValue::integer(static_cast<std::int64_t>(v));
    case SampleKind::Real:
      return SampleValue::real_value(v);
  }
  internal_fault("invalid sample kind");
}

SampleColumn SampleColumn::filtered(const std::vector<bool>& mask) const {
  SampleColumn out(kind_);
  const std::size_t n = std::min(values_.size(), mask.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i]) out.values_.push_back(values_[i]);
  }
  return out;
}

void SampleColumn::compact(const std::vector<std::uint8_t>& keep) {
  if (keep.size() != values_.size())
    internal_fault("sample column length differs from the number of samples");
  double* values = values_.mutable_data();
  std::size_t w = 0;
  for (std::size_t r = 0; r < values_.size(); ++r) {
    if (keep[r]) values[w++] = values[r];
  }
  values_.truncate(w);
}

// ---- columns from bit strings ----

namespace {

// The eight values of every byte, least significant bit first.
using ByteExpansion = std::array<std::array<double, 8>, 256>;

constexpr ByteExpansion byte_expansion(double set, double clear) {
  ByteExpansion table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned b = 0; b < 8; ++b) table[byte][b] = ((byte >> b) & 1) != 0 ? set : clear;
  }
  return table;
}

constexpr ByteExpansion kBinaryBytes = byte_expansion(1.0, 0.0);
constexpr ByteExpansion kSpinBytes = byte_expansion(-1.0, 1.0);

}  // namespace

SampleColumn SampleColumn::from_bits(SampleKind kind, std::span<const std::uint8_t> bits, std::size_t first,
                                     std::size_t n) {
  if (kind != SampleKind::Binary && kind != SampleKind::Spin)
    internal_fault("bit columns are Binary or Spin");
  const std::size_t available = bits.size() * 8;
  if (first > available || n > available - first) internal_fault("bit column runs past its bit string");
  const ByteExpansion& table = kind == SampleKind::Binary ? kBinaryBytes : kSpinBytes;
  std::vector<double> out;
  out.reserve(n);
  const std::uint8_t* data = bits.data();
  const unsigned shift = first % 8;
  std::size_t i = 0;
  // 64 values at a time through a block in cache, so the column is written
  // once and never zero-filled first. Byte j of the run starts at bit
  // first + 8j; with a shift its next byte exists, since 8 bits follow.
  double block[64];
  for (; i + 64 <= n; i += 64) {
    const std::uint8_t* at = data + (first + i) / 8;
    for (unsigned j = 0; j < 8; ++j) {
      const unsigned byte = shift == 0 ? at[j] : ((at[j] >> shift) | (at[j + 1] << (8 - shift))) & 0xff;
      std::memcpy(block + 8 * j, table[byte].data(), sizeof(double) * 8);
    }
    out.insert(out.end(), block, block + 64);
  }
  for (; i < n; ++i) {
    const std::size_t bit = first + i;
    out.push_back(table[(data[bit / 8] >> (bit % 8)) & 1][0]);
  }
  SampleColumn column(kind);
  column.values_ = ColumnValues(std::move(out));
  return column;
}

}  // namespace qvm
