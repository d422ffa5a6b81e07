// The typed values of one variable over all samples of a solution.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/column_values.hpp"
#include "core/vtype.hpp"

namespace qvm {

// Column kinds. These codes are not the Vtype codes.
enum class SampleKind : std::uint8_t {
  Binary = 0,
  Spin = 1,
  Integer = 2,
  Real = 3,
};

// "binary", "spin", "integer" or "real".
std::string_view sample_kind_name(SampleKind kind);

// The column kind of a variable type; nothing for InvertedBinary, which never
// has a column (its value is 1 minus its partner's).
constexpr std::optional<SampleKind> sample_kind_of(Vtype vtype) {
  switch (vtype) {
    case Vtype::Binary:
      return SampleKind::Binary;
    case Vtype::Spin:
      return SampleKind::Spin;
    case Vtype::Integer:
      return SampleKind::Integer;
    case Vtype::Real:
      return SampleKind::Real;
    case Vtype::InvertedBinary:
      break;
  }
  return std::nullopt;
}

// One typed value read from a column: an unsigned 8-bit value for Binary, a
// signed 8-bit one for Spin, a signed 64-bit one for Integer (all in
// `whole`), a 64-bit float for Real (in `real`).
struct SampleValue {
  SampleKind kind = SampleKind::Real;
  std::int64_t whole = 0;
  double real = 0.0;

  static SampleValue binary(std::uint8_t v) { return {SampleKind::Binary, v, 0.0}; }
  static SampleValue spin(std::int8_t v) { return {SampleKind::Spin, v, 0.0}; }
  static SampleValue integer(std::int64_t v) { return {SampleKind::Integer, v, 0.0}; }
  static SampleValue real_value(double v) { return {SampleKind::Real, 0, v}; }

  // Whole kinds as decimal integers; reals as the shortest text that reads
  // back exactly, without exponent, with ".0" appended when it has no "."
  // (3.0 -> "3.0", NaN -> "NaN.0").
  std::string fmt() const;

  friend bool operator==(const SampleValue&, const SampleValue&) = default;
};

// Values are stored as 64-bit floats; the kind fixes what they may be:
// exactly 0.0 or 1.0 (Binary), -1.0 or 1.0 (Spin), integral values in
// [-2^63, 2^63) (Integer), any float (Real). Only converted values enter a
// Binary, Spin or Integer column.
class SampleColumn {
 public:
  explicit SampleColumn(SampleKind kind = SampleKind::Real) : kind_(kind) {}
  // An empty column whose values go into `storage` (a run of a block
  // shared with other columns); storage that holds values is an internal
  // fault, as they were never checked.
  SampleColumn(SampleKind kind, ColumnValues storage);

  // A Real column holding the values as they are.
  static SampleColumn real(std::vector<double> values);

  // A column of values that already are exact values of the kind (0.0 or
  // 1.0, -1.0 or 1.0, integral in [-2^63, 2^63), anything for Real); -0.0
  // becomes 0.0 in whole kinds. Any other value throws
  // ModelError::SampleIncompatibleVtype. No tolerance is involved.
  static SampleColumn exact(SampleKind kind, std::vector<double> values);

  // A column of n values from `draw()`, called n times in order, then
  // checked as `exact` does (for generated columns).
  template <typename Draw>
  static SampleColumn drawn(SampleKind kind, std::size_t n, Draw draw) {
    std::vector<double> values(n);
    for (double& v : values) v = draw();
    return exact(kind, std::move(values));
  }

  // A column of the kind filled by push_converted, value by value; the first
  // refused value throws. An empty span never reads the tolerance.
  static SampleColumn converted(SampleKind kind, std::span<const double> values, std::optional<double> tol);
  // The same result, taking the values over: values that already are exact
  // values of the kind are kept in one vectorised pass, others are converted
  // one by one.
  static SampleColumn converted(SampleKind kind, std::vector<double>&& values, std::optional<double> tol);

  SampleKind kind() const { return kind_; }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const ColumnValues& values() const { return values_; }

  // Appends one value converted to the kind. Real values go in unchanged and
  // the tolerance is not read. Otherwise: the tolerance (absent: 1e-6) must
  // be finite and in [0, 1) (ModelError::InvalidTolerance); the value must be
  // finite and lie within max(|value|, 1) * 2^-52 + tol of the nearest
  // integer (halves away from zero), and that integer must be 0 or 1
  // (Binary), -1 or 1 (Spin) or in [-2^63, 2^63) (Integer); otherwise
  // ModelError::SampleIncompatibleVtype. The integer is stored.
  void push_converted(double value, std::optional<double> tol);
  // The same for a tolerance that checked_tolerance (comparator.hpp) has
  // already accepted, for callers that place many values one by one.
  void push_converted_checked(double value, double tol);
  // Appends a block of values as push_converted_checked does one by one:
  // a block of exact values is copied and checked in one vectorised pass,
  // any other is converted value by value. The values must not lie in this
  // column.
  void append_converted(std::span<const double> values, double tol);

  // Appends the values of a column of the same kind. Throws
  // ModelError::Dtype naming the other column's kind when the kinds differ
  // and the other column holds a value.
  void append(const SampleColumn& other);

  // Room for n values; large reservations are faulted in at once (one
  // call instead of one fault per page), as they are about to be written.
  void reserve(std::size_t n);

  // The stored float at `index`; an index past the end is an internal fault.
  double value_at(std::size_t index) const;

  // The typed value at `index`; an index past the end or a stored value
  // outside the kind's range is an internal fault.
  SampleValue get(std::size_t index) const;

  // Keeps the values whose mask entry is true, over the shorter of the two.
  SampleColumn filtered(const std::vector<bool>& mask) const;

  // Keeps the values whose entry in `keep` is non-zero, in place; `keep` must
  // have one entry per value (otherwise an internal fault).
  void compact(const std::vector<std::uint8_t>& keep);

  // A Binary or Spin column of `n` values from a bit string, bits least
  // significant first from bit `first`: a set bit is 1.0 (Binary) or -1.0
  // (Spin), a clear one 0.0 or 1.0. Every value is exact by construction, so
  // nothing is checked again. Other kinds, or bits past the string, are an
  // internal fault.
  static SampleColumn from_bits(SampleKind kind, std::span<const std::uint8_t> bits, std::size_t first,
                                std::size_t n);

 private:
  SampleKind kind_;
  ColumnValues values_;
};

}  // namespace qvm
