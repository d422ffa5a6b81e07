// Layout 1 of SerSolution (written and read): columns one after the other,
// Binary and Spin values and the flag columns as bit strings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/sense_text.hpp"
#include "serializer/solution_codec.hpp"
#include "serializer/solution_codec_bits.hpp"
#include "serializer/solution_codec_shared.hpp"
#include "serializer/timing_codec.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {
namespace {

using solution_codec::BitColumns;
using solution_codec::bit_at;
using solution_codec::BitWriter;
using solution_codec::claimed_bits;
using solution_codec::fail;
using solution_codec::feasibility;
using solution_codec::FlagColumns;
using solution_codec::generated_name;
using solution_codec::kMessage;
using solution_codec::kSkippedCode;
using solution_codec::set_flag_columns;
using wire::Presence;
using wire::Writer;

// Saturating conversions of the stored forms (NaN becomes 0); branch-free,
// since sample values are unpredictable.
bool binary_bit(double v) { return (v >= 1.0) & (v < 2.0); }  // as u8 == 1
// Values in (-2, -1], that is spin -1, set the bit; +1 and everything else clear it.
bool spin_bit(double v) { return (v <= -1.0) & (v > -2.0); }  // as i8 == -1
// Converts like a saturating cast: NaN becomes 0, out-of-range values are clamped to the int64
// limits, and the rest are truncated toward zero.
std::int64_t saturated_int64(double v) {
  if (std::isnan(v)) return 0;
  // The bounds are 2^63 as a double; at or beyond them a plain cast is undefined behaviour, so the
  // limits are returned instead.
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

// ---- writing layout 1 ----

// Flag columns as one sample-major bit string; names sorted so the bytes do
// not depend on the map's order. Only the first `samples` flags of a column
// are stored (a solution without variable columns stores none).
struct StoredFlags {
  // Pointers to the map's own keys, so the map must outlive this object and must not be changed
  // meanwhile.
  std::vector<const std::string*> names;
  Bytes bits;

  StoredFlags(const Solution::FlagMap& flags, std::size_t samples) {
    names.reserve(flags.size());
    std::vector<const Solution::FlagVec*> columns;
    for (const auto& [name, vec] : flags) names.push_back(&name);
    // Sorting fixes the column order of both the bits and the names written later, and the reader
    // pairs bits with names by this order.
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    // Each column is looked up again by name so that it lines up with the sorted names.
    for (const std::string* name : names) columns.push_back(&flags.at(*name));
    // With no flag columns `bits` stays empty and a count of 0 is written.
    if (names.empty()) return;
    BitWriter writer;
    writer.reserve_bits(samples * names.size());
    for (std::size_t s = 0; s < samples; ++s) {
      // Sample-major: for columns a and b over 2 samples the bits are a0 b0 a1 b1; samples past a
      // column's end are padded with true so they do not make a sample infeasible.
      for (const Solution::FlagVec* column : columns) writer.push(s < column->size() ? (*column)[s] : true);
    }
    bits = std::move(writer).finish();
  }

  // The count is what lets the reader cut the bits into per-sample chunks.
  void write(Writer& w, std::uint32_t bits_field, std::uint32_t count_field) const {
    w.bytes(bits_field, bits);
    w.uint64(count_field, names.size());
  }
  void write_names(Writer& w, std::uint32_t field) const {
    for (const std::string* name : names) w.string(field, *name, Presence::Explicit);
  }
};

// Packs every variable column by kind: Binary and Spin values as bit strings, Integer and Real
// values as flat lists, all column after column in the samples map's order, with one type code per
// column.
struct StoredColumns {
  std::vector<std::uint8_t> types;
  Bytes bins, spins;
  std::uint64_t n_bins = 0, n_spins = 0;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;

  explicit StoredColumns(const Solution& solution) {
    BitWriter bin_bits, spin_bits;
    // A first pass sums the values of each bit kind so that each writer reserves its space only
    // once.
    std::size_t bin_values = 0, spin_values = 0;
    for (const auto& [name, column] : solution.samples()) {
      if (column.kind() == SampleKind::Binary) bin_values += column.size();
      if (column.kind() == SampleKind::Spin) spin_values += column.size();
    }
    bin_bits.reserve_bits(bin_values);
    spin_bits.reserve_bits(spin_values);
    types.reserve(solution.num_columns());
    for (const auto& [name, column] : solution.samples()) {
      // read_columns_v1 reads codes 0 to 3 as Binary, Spin, Integer and Real, so these bytes
      // round-trip only while SampleKind's values keep that order.
      types.push_back(static_cast<std::uint8_t>(column.kind()));
      const ColumnValues& values = column.values();
      switch (column.kind()) {
        case SampleKind::Binary:
          // Each column's bits follow the previous column's directly, with no byte padding, so the
          // reader finds the next column by counting num_samples bits.
          bin_bits.push_values(values, [](double v) { return binary_bit(v); });
          ++n_bins;
          break;
        case SampleKind::Spin:
          spin_bits.push_values(values, [](double v) { return spin_bit(v); });
          ++n_spins;
          break;
        case SampleKind::Integer:
          // Values are stored as saturated int64, so fractional or out-of-range doubles do not
          // come back unchanged.
          for (double v : values) ints.push_back(saturated_int64(v));
          break;
        case SampleKind::Real:
          reals.insert(reals.end(), values.begin(), values.end());
          break;
      }
    }
    bins = std::move(bin_bits).finish();
    spins = std::move(spin_bits).finish();
  }
};

// ---- reading layout 1 ----

struct StoredV1 {
  std::uint64_t num_samples = 0;
  std::vector<std::string_view> names;
  std::optional<std::string_view> sense;
  std::optional<ByteView> timing;
  ByteView types, bins, spins, constraints, variable_bounds;
  std::uint64_t n_bins = 0, n_spins = 0, n_constraints = 0, n_variable_bounds = 0;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values, raw_energies;
  std::vector<std::string_view> constraint_names, variable_bound_names;
};

// Field numbers match encode_v1; fields 15 and 16 are not read and fall through to skip like any
// unknown field.
StoredV1 parse_v1(ByteView bytes) {
  StoredV1 s;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          s.num_samples = r.read_uint64("num_samples");
          break;
        case 2:
          wire::append(s.names, r.read_string_view("variable_names"));
          break;
        case 3:
          s.sense = r.read_string_view("sense");
          break;
        case 4:
          s.timing = r.read_bytes("timing");
          break;
        case 5:
          s.types = r.read_bytes("sample_types");
          break;
        case 6:
          s.bins = r.read_bytes("bins");
          break;
        case 7:
          s.n_bins = r.read_uint64("n_bins");
          break;
        case 8:
          s.spins = r.read_bytes("spins");
          break;
        case 9:
          s.n_spins = r.read_uint64("n_spins");
          break;
        case 10:
          r.read_repeated("ints", s.ints);
          break;
        case 11:
          r.read_repeated("reals", s.reals);
          break;
        case 12:
          r.read_repeated("counts", s.counts);
          break;
        case 13:
          r.read_repeated("obj_values", s.obj_values);
          break;
        case 14:
          r.read_repeated("raw_energies", s.raw_energies);
          break;
        case 17:
          s.constraints = r.read_bytes("constraints");
          break;
        case 18:
          s.n_constraints = r.read_uint64("n_constraints");
          break;
        case 19:
          s.variable_bounds = r.read_bytes("variable_bounds");
          break;
        case 20:
          s.n_variable_bounds = r.read_uint64("n_variable_bounds");
          break;
        case 21:
          wire::append(s.constraint_names, r.read_string_view("constraint_names"));
          break;
        case 22:
          wire::append(s.variable_bound_names, r.read_string_view("variable_bound_names"));
          break;
        default:
          r.skip();
      }
    }
  });
  return s;
}

// Copies the next n values of a flat list and advances the caller's offset, so consecutive columns
// of one type read consecutive slices.
template <typename T>
std::vector<T> take_values(const std::vector<T>& values, std::size_t& offset, std::size_t n,
                           std::string_view field) {
  // Compared as n > size - offset rather than offset + n > size so that a huge n cannot wrap;
  // offset never exceeds size, so the subtraction cannot go below zero.
  if (n > values.size() - offset) fail(field, "columns run past the stored values");
  std::vector<T> out(values.begin() + static_cast<std::ptrdiff_t>(offset),
                     values.begin() + static_cast<std::ptrdiff_t>(offset + n));
  offset += n;
  return out;
}

// Reads the columns in stored order; each type keeps its own cursor, and every column takes
// exactly num_samples values, failing when its list runs out.
void read_columns_v1(const StoredV1& s, Solution& solution) {
  BitColumns bins(s.bins, s.n_bins, s.num_samples, "bins");
  BitColumns spins(s.spins, s.n_spins, s.num_samples, "spins");
  std::size_t int_offset = 0, real_offset = 0;
  // A column never holds more values than some stored list supplies, so a
  // claimed num_samples beyond the data fails before anything is allocated.
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(s.num_samples, std::numeric_limits<std::size_t>::max()));
  // Names and type codes pair by position; the longer list's extra entries are dropped.
  const std::size_t columns = std::min(s.names.size(), s.types.size());
  for (std::size_t k = 0; k < columns; ++k) {
    std::string name(s.names[k]);
    switch (s.types[k]) {
      case 0:
        solution.insert_column(std::move(name), bins.take(SampleKind::Binary, n));
        break;
      case 1:
        solution.insert_column(std::move(name), spins.take(SampleKind::Spin, n));
        break;
      case 2: {
        const std::vector<std::int64_t> ints = take_values(s.ints, int_offset, n, "ints");
        // The integers become doubles, the value type the column holds.
        std::vector<double> values(ints.begin(), ints.end());
        solution.insert_column(std::move(name), SampleColumn::exact(SampleKind::Integer, std::move(values)));
        break;
      }
      case 3:
        solution.insert_column(std::move(name),
                               SampleColumn::real(take_values(s.reals, real_offset, n, "reals")));
        break;
      // A skipped code consumes nothing from any list.
      case kSkippedCode:
        break;
      default:
        fail("sample_types", "invalid sample type code " + std::to_string(s.types[k]));
    }
  }
}

// Layout 1: chunks of `count` bits, one per sample, paired with the names
// (stored ones, else `default_names`, else "c0", "c1", ...).
FlagColumns read_flags_v1(ByteView bits, std::uint64_t count, std::uint64_t samples,
                          const std::vector<std::string_view>& stored_names,
                          const std::vector<std::string_view>* default_names) {
  FlagColumns flags;
  // No columns means no chunks; returning here also avoids dividing by zero below.
  if (count == 0) return flags;
  // Only bits that exist are used: count 3 and samples 4 over 1 byte claim 12 bits but only 8
  // exist, so 2 full chunks are read and the partial third is dropped.
  const std::size_t available = claimed_bits(count, samples, bits.size());
  const std::size_t chunks = available / count;  // count <= available when a chunk exists
  if (chunks == 0) return flags;
  std::vector<std::string> generated;
  const std::vector<std::string_view>* names = &stored_names;
  std::vector<std::string_view> generated_views;
  // The names come from the stored names first, else from the caller's defaults (the variable
  // names for bounds), else they are generated as c0 to c(count-1).
  if (stored_names.empty()) {
    if (default_names != nullptr) {
      names = default_names;
    } else {
      generated.reserve(count);
      for (std::uint64_t k = 0; k < count; ++k) generated.push_back(generated_name(k));
      generated_views.assign(generated.begin(), generated.end());
      names = &generated_views;
    }
  }
  // Flags beyond the number of names are not kept, and names beyond count get no column.
  const std::size_t paired = static_cast<std::size_t>(std::min<std::uint64_t>(count, names->size()));
  std::vector<std::size_t> column(paired);
  for (std::size_t k = 0; k < paired; ++k) column[k] = flags.column_of((*names)[k]);
  for (std::size_t s = 0; s < chunks; ++s) {
    // Bit k of chunk s sits at s * count + k, which matches the sample-major order StoredFlags
    // writes.
    for (std::size_t k = 0; k < paired; ++k) flags.append(column[k], bit_at(bits, s * count + k));
  }
  return flags;
}

// Raised as a model error of wrong sample length rather than as a decoding error of the message.
[[noreturn]] void fail_row_length(const Solution& solution, std::size_t length) {
  throw ModelError(ErrorKind::SampleIncorrectLength,
                   "expected " + std::to_string(solution.num_rows()) + ", is " + std::to_string(length));
}

}  // namespace

Bytes SerSolution::encode_v1(const Solution& solution) {
  // The first column's length stands for every column's sample count; with no columns, 0 is
  // written and the flag columns store no bits.
  const std::size_t num_samples = solution.num_columns() == 0 ? 0 : solution.samples().begin()->second.size();
  const StoredColumns columns(solution);
  const StoredFlags constraints(solution.constraints(), num_samples);
  const StoredFlags bounds(solution.variable_bounds(), num_samples);
  return wire::encode_message([&](Writer& w) {
    w.uint64(1, num_samples);
    // Names go out in the samples map's order, the same order StoredColumns used for the type
    // codes, so the reader can pair them by position.
    for (const auto& [name, column] : solution.samples()) w.string(2, name, Presence::Explicit);
    // The sense is always written as text, while timing is written only when present.
    w.string(3, sense_text(solution.sense()));
    if (solution.timing()) {
      w.message(4, Presence::Explicit, [&](Writer& inner) { SerTiming::write(inner, *solution.timing()); });
    }
    w.bytes(5, columns.types);
    w.bytes(6, columns.bins);
    w.uint64(7, columns.n_bins);
    w.bytes(8, columns.spins);
    w.uint64(9, columns.n_spins);
    w.packed_int64(10, columns.ints);
    w.packed_double(11, columns.reals);
    w.packed_uint64(12, solution.counts());
    if (solution.obj_values()) w.packed_double(13, *solution.obj_values());
    if (solution.raw_energies()) w.packed_double(14, *solution.raw_energies());
    // Each flag kind's bits and count are written before any names; the reader's field loop
    // accepts them in any order.
    constraints.write(w, 17, 18);
    bounds.write(w, 19, 20);
    constraints.write_names(w, 21);
    bounds.write_names(w, 22);
  });
}

Solution SerSolution::decode_v1(ByteView bytes) {
  const StoredV1 s = parse_v1(bytes);
  // A missing sense field is parsed as empty text.
  Solution solution(parse_sense_text(s.sense.value_or(std::string_view())));
  if (s.timing) solution.set_timing(SerTiming::decode(*s.timing));
  solution.set_counts(s.counts);
  read_columns_v1(s, solution);
  // An empty list is treated as absent.
  if (!s.obj_values.empty()) solution.set_obj_values(s.obj_values);
  if (!s.raw_energies.empty()) solution.set_raw_energies(s.raw_energies);
  // Unnamed constraint flags never fall back to the variable names and are given c0, c1, ...
  // instead, while variable bounds default to the variable names.
  set_flag_columns(read_flags_v1(s.constraints, s.n_constraints, s.num_samples, s.constraint_names, nullptr),
                   solution, true);
  set_flag_columns(
      read_flags_v1(s.variable_bounds, s.n_variable_bounds, s.num_samples, s.variable_bound_names, &s.names),
      solution, false);
  if (!solution.constraints().empty() || !solution.variable_bounds().empty()) {
    // Every flag column has one flag per row; a claimed sample count that
    // differs cannot give a feasibility list of the solution's length.
    if (s.num_samples != solution.num_rows()) fail_row_length(solution, s.num_samples);
    solution.set_feasible(feasibility(solution.num_rows(), solution));
  }
  return solution;
}

}  // namespace qvm
