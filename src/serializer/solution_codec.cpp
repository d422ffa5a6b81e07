#include "serializer/solution_codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/model_codec.hpp"
#include "serializer/timing_codec.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {
namespace {

using wire::Presence;
using wire::Writer;

constexpr std::string_view kMessage = "SerSolution";
constexpr std::uint8_t kSkippedCode = 4;

[[noreturn]] void fail(std::string_view field, const std::string& text) {
  throw wire::decoding_error(kMessage, field, text);
}

// ---- bit strings ----

// Appends bits least significant first, 64 at a time.
class BitWriter {
 public:
  void reserve_bits(std::size_t bits) { bytes_.reserve(bits / 8 + 8); }
  void push(bool bit) { push_word(static_cast<std::uint64_t>(bit), 1); }
  // The low `count` bits of `word` (count 1 to 64; higher bits clear).
  void push_word(std::uint64_t word, unsigned count) {
    word_ |= word << used_;
    if (used_ + count < 64) {
      used_ += count;
      return;
    }
    flush_word();
    const unsigned taken = 64 - used_;
    used_ = count - taken;
    word_ = taken == 64 ? 0 : word >> taken;
  }
  // One bit per value, set where `bit(value)` holds.
  template <typename Bit>
  void push_values(const std::vector<double>& values, Bit bit) {
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint64_t word = 0;
      for (unsigned b = 0; b < 64; ++b) word |= static_cast<std::uint64_t>(bit(values[i + b])) << b;
      push_word(word, 64);
    }
    for (; i < n; ++i) push(bit(values[i]));
  }
  Bytes finish() && {
    for (unsigned b = 0; b < used_; b += 8) bytes_.push_back(static_cast<std::uint8_t>(word_ >> b));
    return std::move(bytes_);
  }

 private:
  void flush_word() {
    std::uint8_t out[8];
    std::memcpy(out, &word_, 8);
    bytes_.insert(bytes_.end(), out, out + 8);
    word_ = 0;
  }
  Bytes bytes_;
  std::uint64_t word_ = 0;
  unsigned used_ = 0;
};

// "c0", "c1", ...: the names of flag columns stored without names.
std::string generated_name(std::uint64_t k) {
  std::string name(1, 'c');
  name += std::to_string(k);
  return name;
}

bool bit_at(ByteView bits, std::size_t i) { return ((bits[i >> 3] >> (i & 7)) & 1) != 0; }

// min(count * per_item, 8 * bytes), without overflow: the number of bits a
// stored count may claim from a bit string of `bytes` bytes.
std::size_t claimed_bits(std::uint64_t count, std::uint64_t per_item, std::size_t bytes) {
  const unsigned __int128 claimed = static_cast<unsigned __int128>(count) * per_item;
  const unsigned __int128 present = static_cast<unsigned __int128>(bytes) * 8;
  return static_cast<std::size_t>(std::min(claimed, present));
}

// Saturating conversions of the stored forms (NaN becomes 0); branch-free,
// since sample values are unpredictable.
bool binary_bit(double v) { return (v >= 1.0) & (v < 2.0); }  // as u8 == 1
bool spin_bit(double v) { return (v <= -1.0) & (v > -2.0); }  // as i8 == -1
std::int64_t saturated_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

// ---- writing layout 1 ----

// Flag columns as one sample-major bit string; names sorted so the bytes do
// not depend on the map's order. Only the first `samples` flags of a column
// are stored (a solution without variable columns stores none).
struct StoredFlags {
  std::vector<const std::string*> names;
  Bytes bits;

  StoredFlags(const Solution::FlagMap& flags, std::size_t samples) {
    names.reserve(flags.size());
    std::vector<const Solution::FlagVec*> columns;
    for (const auto& [name, vec] : flags) names.push_back(&name);
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* name : names) columns.push_back(&flags.at(*name));
    if (names.empty()) return;
    BitWriter writer;
    writer.reserve_bits(samples * names.size());
    for (std::size_t s = 0; s < samples; ++s) {
      for (const Solution::FlagVec* column : columns) writer.push(s < column->size() ? (*column)[s] : true);
    }
    bits = std::move(writer).finish();
  }

  void write(Writer& w, std::uint32_t bits_field, std::uint32_t count_field) const {
    w.bytes(bits_field, bits);
    w.uint64(count_field, names.size());
  }
  void write_names(Writer& w, std::uint32_t field) const {
    for (const std::string* name : names) w.string(field, *name, Presence::Explicit);
  }
};

struct StoredColumns {
  std::vector<std::uint8_t> types;
  Bytes bins, spins;
  std::uint64_t n_bins = 0, n_spins = 0;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;

  explicit StoredColumns(const Solution& solution) {
    BitWriter bin_bits, spin_bits;
    std::size_t bin_values = 0, spin_values = 0;
    for (const auto& [name, column] : solution.samples()) {
      if (column.kind() == SampleKind::Binary) bin_values += column.size();
      if (column.kind() == SampleKind::Spin) spin_values += column.size();
    }
    bin_bits.reserve_bits(bin_values);
    spin_bits.reserve_bits(spin_values);
    types.reserve(solution.num_columns());
    for (const auto& [name, column] : solution.samples()) {
      types.push_back(static_cast<std::uint8_t>(column.kind()));
      const std::vector<double>& values = column.values();
      switch (column.kind()) {
        case SampleKind::Binary:
          bin_bits.push_values(values, [](double v) { return binary_bit(v); });
          ++n_bins;
          break;
        case SampleKind::Spin:
          spin_bits.push_values(values, [](double v) { return spin_bit(v); });
          ++n_spins;
          break;
        case SampleKind::Integer:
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

StoredV1 parse_v1(ByteView bytes) {
  StoredV1 s;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          s.num_samples = r.read_uint64("num_samples");
          break;
        case 2:
          s.names.push_back(r.read_string_view("variable_names"));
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
          s.constraint_names.push_back(r.read_string_view("constraint_names"));
          break;
        case 22:
          s.variable_bound_names.push_back(r.read_string_view("variable_bound_names"));
          break;
        default:
          r.skip();
      }
    }
  });
  return s;
}

// A running cursor over the unpacked bits of one bit-string field.
class BitColumns {
 public:
  BitColumns(ByteView bits, std::uint64_t columns, std::uint64_t samples, std::string_view field)
      : bits_(bits), limit_(claimed_bits(columns, samples, bits.size())), field_(field) {}

  // A Binary or Spin column of the next `n` bits.
  SampleColumn take(SampleKind kind, std::size_t n) {
    if (n > limit_ - offset_) fail(field_, "columns run past the stored values");
    SampleColumn column = SampleColumn::from_bits(kind, bits_, offset_, n);
    offset_ += n;
    return column;
  }

 private:
  ByteView bits_;
  std::size_t limit_;
  std::size_t offset_ = 0;
  std::string_view field_;
};

template <typename T>
std::vector<T> take_values(const std::vector<T>& values, std::size_t& offset, std::size_t n,
                           std::string_view field) {
  if (n > values.size() - offset) fail(field, "columns run past the stored values");
  std::vector<T> out(values.begin() + static_cast<std::ptrdiff_t>(offset),
                     values.begin() + static_cast<std::ptrdiff_t>(offset + n));
  offset += n;
  return out;
}

void read_columns_v1(const StoredV1& s, Solution& solution) {
  BitColumns bins(s.bins, s.n_bins, s.num_samples, "bins");
  BitColumns spins(s.spins, s.n_spins, s.num_samples, "spins");
  std::size_t int_offset = 0, real_offset = 0;
  // A column never holds more values than some stored list supplies, so a
  // claimed num_samples beyond the data fails before anything is allocated.
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(s.num_samples, std::numeric_limits<std::size_t>::max()));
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
        std::vector<double> values(ints.begin(), ints.end());
        solution.insert_column(std::move(name), SampleColumn::exact(SampleKind::Integer, std::move(values)));
        break;
      }
      case 3:
        solution.insert_column(std::move(name),
                               SampleColumn::real(take_values(s.reals, real_offset, n, "reals")));
        break;
      case kSkippedCode:
        break;
      default:
        fail("sample_types", "invalid sample type code " + std::to_string(s.types[k]));
    }
  }
}

// Flag columns built by name: a name that repeats appends to one column.
class FlagColumns {
 public:
  std::size_t column_of(std::string_view name) {
    const auto [it, inserted] = index_.try_emplace(std::string(name), columns_.size());
    if (inserted) columns_.emplace_back(std::string(name), Solution::FlagVec());
    return it->second;
  }
  void append(std::size_t column, bool flag) { columns_[column].second.push_back(flag); }
  bool empty() const { return columns_.empty(); }
  const std::vector<std::pair<std::string, Solution::FlagVec>>& columns() const { return columns_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, Solution::FlagVec>> columns_;
};

// Layout 1: chunks of `count` bits, one per sample, paired with the names
// (stored ones, else `default_names`, else "c0", "c1", ...).
FlagColumns read_flags_v1(ByteView bits, std::uint64_t count, std::uint64_t samples,
                          const std::vector<std::string_view>& stored_names,
                          const std::vector<std::string_view>* default_names) {
  FlagColumns flags;
  if (count == 0) return flags;
  const std::size_t available = claimed_bits(count, samples, bits.size());
  const std::size_t chunks = available / count;  // count <= available when a chunk exists
  if (chunks == 0) return flags;
  std::vector<std::string> generated;
  const std::vector<std::string_view>* names = &stored_names;
  std::vector<std::string_view> generated_views;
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
  const std::size_t paired = static_cast<std::size_t>(std::min<std::uint64_t>(count, names->size()));
  std::vector<std::size_t> column(paired);
  for (std::size_t k = 0; k < paired; ++k) column[k] = flags.column_of((*names)[k]);
  for (std::size_t s = 0; s < chunks; ++s) {
    for (std::size_t k = 0; k < paired; ++k) flags.append(column[k], bit_at(bits, s * count + k));
  }
  return flags;
}

// Feasibility: the AND of every flag column over `length` samples; absent
// without flag columns.
std::optional<Solution::FlagVec> feasibility(std::size_t length, const Solution& solution) {
  if (solution.constraints().empty() && solution.variable_bounds().empty()) return std::nullopt;
  Solution::FlagVec feasible(length, true);
  for (const Solution::FlagMap* map : {&solution.constraints(), &solution.variable_bounds()}) {
    for (const auto& [name, flags] : *map) {
      for (std::size_t s = 0; s < length && s < flags.size(); ++s) feasible[s] = feasible[s] && flags[s];
    }
  }
  return feasible;
}

void set_flag_columns(const FlagColumns& flags, Solution& solution, bool constraints) {
  for (const auto& [name, vec] : flags.columns()) {
    if (constraints) {
      solution.set_constraint_flags(name, vec);
    } else {
      solution.set_variable_bound_flags(name, vec);
    }
  }
}

[[noreturn]] void fail_row_length(const Solution& solution, std::size_t length) {
  throw ModelError(ErrorKind::SampleIncorrectLength,
                   "expected " + std::to_string(solution.num_rows()) + ", is " + std::to_string(length));
}

// ---- reading layout 0 ----

using OptBoolVec = std::optional<std::vector<bool>>;

struct StoredV0 {
  std::uint64_t num_samples = 0;
  ByteView types, bins;
  std::vector<std::int32_t> spins;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values, raw_energies;
  std::vector<bool> has_obj_value, has_raw_energy;
  std::optional<std::uint64_t> best_sample_idx;
  std::optional<ByteView> timing;
  std::vector<std::string_view> names;
  std::vector<OptBoolVec> constraints, variable_bounds;
  std::optional<std::string_view> sense;
};

// OptBoolVec { 1 vector: BoolVec }, BoolVec { 1 values: repeated bool }.
OptBoolVec read_opt_bool_vec(wire::Reader& r, std::string_view field) {
  OptBoolVec out;
  r.read_message(field, "OptBoolVec", [&](wire::Reader& element) {
    while (element.next()) {
      if (element.field() != 1) {
        element.skip();
        continue;
      }
      if (!out) out.emplace();  // a repeated message field merges into one value
      element.read_message("vector", "BoolVec", [&](wire::Reader& vec) {
        while (vec.next()) {
          if (vec.field() == 1) {
            vec.read_repeated("values", *out);
          } else {
            vec.skip();
          }
        }
      });
    }
  });
  return out;
}

StoredV0 parse_v0(ByteView bytes) {
  StoredV0 s;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          s.num_samples = r.read_uint64("num_samples");
          break;
        case 2:
          (void)r.read_uint64("sample_len");
          break;
        case 3:
          s.types = r.read_bytes("sample_types");
          break;
        case 4:
          s.bins = r.read_bytes("bins");
          break;
        case 5:
          r.read_repeated("spins", s.spins);
          break;
        case 6:
          r.read_repeated("ints", s.ints);
          break;
        case 7:
          r.read_repeated("reals", s.reals);
          break;
        case 8:
          r.read_repeated("counts", s.counts);
          break;
        case 9:
          r.read_repeated("obj_values", s.obj_values);
          break;
        case 10:
          r.read_repeated("has_obj_value", s.has_obj_value);
          break;
        case 11:
          r.read_repeated("raw_energies", s.raw_energies);
          break;
        case 12:
          r.read_repeated("has_raw_energy", s.has_raw_energy);
          break;
        case 13:
          s.best_sample_idx = r.read_uint64("best_sample_idx");
          break;
        case 14:
          s.timing = r.read_bytes("timing");
          break;
        case 15:
          s.names.push_back(r.read_string_view("variable_names"));
          break;
        case 16:
          s.constraints.push_back(read_opt_bool_vec(r, "constraints"));
          break;
        case 17:
          s.variable_bounds.push_back(read_opt_bool_vec(r, "variable_bounds"));
          break;
        case 18:
          s.sense = r.read_string_view("sense");
          break;
        default:
          r.skip();
      }
    }
  });
  return s;
}

// The values of the k-th variable of a type stored sample-major: elements k,
// k + step, ... of the type's list, step = length / num_samples.
template <typename T>
std::vector<double> strided(const T& values, std::size_t k, std::uint64_t num_samples,
                            std::string_view field) {
  const std::size_t length = values.size();
  const std::uint64_t step = length / num_samples;
  if (step == 0) fail(field, "fewer values than samples");
  std::vector<double> out;
  if (k < length) out.reserve((length - k + step - 1) / step);
  for (std::uint64_t i = k; i < length; i += step) out.push_back(static_cast<double>(values[i]));
  return out;
}

void read_columns_v0(const StoredV0& s, Solution& solution) {
  if (s.num_samples == 0) return;
  std::size_t next_bin = 0, next_spin = 0, next_int = 0, next_real = 0;
  const std::size_t columns = std::min(s.names.size(), s.types.size());
  for (std::size_t k = 0; k < columns; ++k) {
    std::string name(s.names[k]);
    switch (s.types[k]) {
      case 0:
        solution.add_binary_column(std::move(name), strided(s.bins, next_bin++, s.num_samples, "bins"),
                                   std::nullopt);
        break;
      case 1:
        solution.add_spin_column(std::move(name), strided(s.spins, next_spin++, s.num_samples, "spins"),
                                 std::nullopt);
        break;
      case 2:
        solution.add_integer_column(std::move(name), strided(s.ints, next_int++, s.num_samples, "ints"),
                                    std::nullopt);
        break;
      case 3:
        solution.insert_column(std::move(name),
                               SampleColumn::real(strided(s.reals, next_real++, s.num_samples, "reals")));
        break;
      case kSkippedCode:
        break;
      default:
        fail("sample_types", "invalid sample type code " + std::to_string(s.types[k]));
    }
  }
}

// Per-sample values present when every flag is true (no flags included).
// Values present but empty for a solution with rows cannot be kept; they
// read as absent.
std::optional<std::vector<double>> flagged_values(const std::vector<double>& values,
                                                  const std::vector<bool>& flags, const Solution& solution) {
  if (!std::all_of(flags.begin(), flags.end(), [](bool f) { return f; })) return std::nullopt;
  if (values.empty() && solution.num_rows() != 0) return std::nullopt;
  return values;
}

bool all_have_vectors(const std::vector<OptBoolVec>& per_sample) {
  return !per_sample.empty() &&
         std::all_of(per_sample.begin(), per_sample.end(), [](const OptBoolVec& v) { return v.has_value(); });
}

// One element per sample, its values paired with the names.
FlagColumns read_flags_v0(const std::vector<OptBoolVec>& per_sample,
                          const std::vector<std::string_view>& names) {
  FlagColumns flags;
  std::vector<std::size_t> column(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) column[k] = flags.column_of(names[k]);
  for (const OptBoolVec& sample : per_sample) {
    const std::size_t paired = std::min(sample->size(), names.size());
    for (std::size_t k = 0; k < paired; ++k) flags.append(column[k], (*sample)[k]);
  }
  return flags;
}

Sense infer_sense(const StoredV0& s, const Solution& solution,
                  const std::optional<std::vector<double>>& obj) {
  if (!s.best_sample_idx || !obj) return Sense::Min;
  const std::uint64_t best = *s.best_sample_idx;
  if (best >= obj->size()) fail("best_sample_idx", "index past the objective values");
  const std::optional<Solution::FlagVec>& feasible = solution.feasible();
  if (!feasible) return Sense::Min;
  const std::size_t n = std::min(obj->size(), feasible->size());
  for (std::size_t i = 0; i < n; ++i) {
    if ((*feasible)[i] && !((*obj)[best] <= (*obj)[i])) return Sense::Max;
  }
  return Sense::Min;
}

}  // namespace

Bytes SerSolution::encode_v1(const Solution& solution) {
  const std::size_t num_samples = solution.num_columns() == 0 ? 0 : solution.samples().begin()->second.size();
  const StoredColumns columns(solution);
  const StoredFlags constraints(solution.constraints(), num_samples);
  const StoredFlags bounds(solution.variable_bounds(), num_samples);
  return wire::encode_message([&](Writer& w) {
    w.uint64(1, num_samples);
    for (const auto& [name, column] : solution.samples()) w.string(2, name, Presence::Explicit);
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
    constraints.write(w, 17, 18);
    bounds.write(w, 19, 20);
    constraints.write_names(w, 21);
    bounds.write_names(w, 22);
  });
}

Solution SerSolution::decode(ByteView bytes, PayloadVersion version) {
  return version == PayloadVersion::V0 ? decode_v0(bytes) : decode_v1(bytes);
}

Solution SerSolution::decode_v1(ByteView bytes) {
  const StoredV1 s = parse_v1(bytes);
  Solution solution(parse_sense_text(s.sense.value_or(std::string_view())));
  if (s.timing) solution.set_timing(SerTiming::decode(*s.timing));
  solution.set_counts(s.counts);
  read_columns_v1(s, solution);
  if (!s.obj_values.empty()) solution.set_obj_values(s.obj_values);
  if (!s.raw_energies.empty()) solution.set_raw_energies(s.raw_energies);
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

Solution SerSolution::decode_v0(ByteView bytes) {
  const StoredV0 s = parse_v0(bytes);
  Solution solution;
  if (s.timing) solution.set_timing(SerTiming::decode(*s.timing));
  solution.set_counts(s.counts);
  read_columns_v0(s, solution);
  const bool obj_present =
      std::all_of(s.has_obj_value.begin(), s.has_obj_value.end(), [](bool f) { return f; });
  solution.set_obj_values(flagged_values(s.obj_values, s.has_obj_value, solution));
  solution.set_raw_energies(flagged_values(s.raw_energies, s.has_raw_energy, solution));

  if (all_have_vectors(s.constraints)) {
    const std::size_t width = s.constraints.front()->size();
    std::vector<std::string> names;
    names.reserve(width);
    for (std::size_t k = 0; k < width; ++k) names.push_back(generated_name(k));
    set_flag_columns(read_flags_v0(s.constraints, std::vector<std::string_view>(names.begin(), names.end())),
                     solution, true);
  }
  if (all_have_vectors(s.variable_bounds))
    set_flag_columns(read_flags_v0(s.variable_bounds, s.names), solution, false);

  if (!solution.constraints().empty() || !solution.variable_bounds().empty()) {
    const std::size_t length = solution.num_columns() == 0 ? 0 : solution.samples().begin()->second.size();
    for (const Solution::FlagMap* map : {&solution.constraints(), &solution.variable_bounds()}) {
      for (const auto& [name, flags] : *map) {
        if (flags.size() > length) {
          fail(map == &solution.constraints() ? "constraints" : "variable_bounds",
               "flag column longer than the variable columns");
        }
      }
    }
    solution.set_feasible(feasibility(length, solution));
  }

  std::optional<std::vector<double>> obj;
  if (obj_present) obj = s.obj_values;
  solution.set_sense(s.sense ? parse_sense_text(*s.sense) : infer_sense(s, solution, obj));
  return solution;
}

}  // namespace qvm
