// Layout 0 of SerSolution (read only): values stored sample-major, flags
// per sample.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serializer/sense_text.hpp"
#include "serializer/solution_codec.hpp"
#include "serializer/solution_codec_shared.hpp"
#include "serializer/timing_codec.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/reader.hpp"

namespace qvm {
namespace {

using solution_codec::fail;
using solution_codec::feasibility;
using solution_codec::FlagColumns;
using solution_codec::generated_name;
using solution_codec::kMessage;
using solution_codec::kSkippedCode;
using solution_codec::set_flag_columns;

using OptBoolVec = std::optional<std::vector<bool>>;

// Raw fields of a layout 0 message as parsed; nothing is checked against anything else until
// read_columns_v0 and decode_v0 combine them.
struct StoredV0 {
  std::uint64_t num_samples = 0;
  ByteView types, bins;
  std::vector<std::int32_t> spins;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values, raw_energies;
  // Per-sample presence flags for obj_values and raw_energies; a list counts only when every one
  // of its flags is set.
  std::vector<bool> has_obj_value, has_raw_energy;
  std::optional<std::uint64_t> best_sample_idx;
  std::optional<ByteView> timing;
  std::vector<std::string_view> names;
  // One entry per sample, each holding that sample's optional flag vector.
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
      // The vector is created on the first field 1, so an element without field 1 stays absent
      // rather than empty.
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

// Reads every field in one pass; a scalar field that repeats keeps its last value, while the list
// fields collect every occurrence.
StoredV0 parse_v0(ByteView bytes) {
  StoredV0 s;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          s.num_samples = r.read_uint64("num_samples");
          break;
        // The per-sample length is consumed but unused; strided derives each type's step from that
        // type's own list length instead.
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
          wire::append(s.names, r.read_string_view("variable_names"));
          break;
        case 16:
          wire::append(s.constraints, read_opt_bool_vec(r, "constraints"));
          break;
        case 17:
          wire::append(s.variable_bounds, read_opt_bool_vec(r, "variable_bounds"));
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
  // The step is the number of values of this type per sample: for example, 6 bins over 2 samples
  // give step 3, so variable k = 1 reads elements 1 and 4.
  const std::uint64_t step = length / num_samples;
  // A zero step comes from a list shorter than num_samples, including an empty list for a type
  // that some column claims.
  if (step == 0) fail(field, "fewer values than samples");
  std::vector<double> out;
  // Reserves ceil((length - k) / step) values: with length 6, k 1 and step 3 that is (6 - 1 + 2) /
  // 3 = 2.
  if (k < length) out.reserve((length - k + step - 1) / step);
  for (std::uint64_t i = k; i < length; i += step) out.push_back(static_cast<double>(values[i]));
  return out;
}

void read_columns_v0(const StoredV0& s, Solution& solution) {
  // Without samples there are no values to split, and strided would divide by zero.
  if (s.num_samples == 0) return;
  // Each type keeps its own running index, so the k-th column of a type is the k-th variable in
  // that type's sample-major list, whatever columns of other types lie between them.
  std::size_t next_bin = 0, next_spin = 0, next_int = 0, next_real = 0;
  // Names and type codes pair by position; the extra entries of the longer list are ignored.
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
      // A skipped column consumes no values and advances no type's index.
      case kSkippedCode:
        break;
      default:
        // Any other code aborts the whole decode.
        fail("sample_types", "invalid sample type code " + std::to_string(s.types[k]));
    }
  }
}

// Per-sample values present when every flag is true (no flags included).
// Values present but empty for a solution with rows cannot be kept; they
// read as absent.
std::optional<std::vector<double>> flagged_values(const std::vector<double>& values,
                                                  const std::vector<bool>& flags, const Solution& solution) {
  // An empty flag list counts as all set, so values stored without flags are kept.
  if (!std::all_of(flags.begin(), flags.end(), [](bool f) { return f; })) return std::nullopt;
  // Example: has_obj_value all true but obj_values empty while the columns give rows, so the
  // result is absent rather than an empty list.
  if (values.empty() && solution.num_rows() != 0) return std::nullopt;
  return values;
}

// True only when there is at least one sample entry and every entry has a vector; a single absent
// entry drops the whole field.
bool all_have_vectors(const std::vector<OptBoolVec>& per_sample) {
  return !per_sample.empty() &&
         std::all_of(per_sample.begin(), per_sample.end(), [](const OptBoolVec& v) { return v.has_value(); });
}

// One element per sample, its values paired with the names.
FlagColumns read_flags_v0(const std::vector<OptBoolVec>& per_sample,
                          const std::vector<std::string_view>& names) {
  FlagColumns flags;
  // Column indices are resolved once per name; a repeated name maps to one column, so the flags at
  // both positions append into it.
  std::vector<std::size_t> column(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) column[k] = flags.column_of(names[k]);
  for (const OptBoolVec& sample : per_sample) {
    // all_have_vectors must hold before this call, since every sample is dereferenced; a sample
    // shorter or longer than the names pairs only the common prefix.
    const std::size_t paired = std::min(sample->size(), names.size());
    for (std::size_t k = 0; k < paired; ++k) flags.append(column[k], (*sample)[k]);
  }
  return flags;
}

// Guesses the sense of a message without a sense field: Max when some feasible sample's objective
// lies below the one at best_sample_idx, since that index could then not be a minimum; Min
// otherwise, or when the index, objectives or feasibility are missing.
Sense infer_sense(const StoredV0& s, const Solution& solution,
                  const std::optional<std::vector<double>>& obj) {
  if (!s.best_sample_idx || !obj) return Sense::Min;
  const std::uint64_t best = *s.best_sample_idx;
  // An index outside the objective list is an error rather than a reason to default.
  if (best >= obj->size()) fail("best_sample_idx", "index past the objective values");
  const std::optional<Solution::FlagVec>& feasible = solution.feasible();
  if (!feasible) return Sense::Min;
  const std::size_t n = std::min(obj->size(), feasible->size());
  for (std::size_t i = 0; i < n; ++i) {
    // Written as !(best <= other) so that a NaN on either side also counts: objectives [3, 5] with
    // best 1 and both samples feasible give !(5 <= 3), hence Max.
    if ((*feasible)[i] && !((*obj)[best] <= (*obj)[i])) return Sense::Max;
  }
  return Sense::Min;
}

}  // namespace

// Builds in dependency order: columns first, because flagged_values and the flag check look at
// rows and the first column; then flags before feasibility, and feasibility before sense
// inference, which reads it.
Solution SerSolution::decode_v0(ByteView bytes) {
  const StoredV0 s = parse_v0(bytes);
  Solution solution;
  if (s.timing) solution.set_timing(SerTiming::decode(*s.timing));
  solution.set_counts(s.counts);
  read_columns_v0(s, solution);
  // Computed from the flags alone, so inference still sees the stored objective list when
  // flagged_values drops an empty one.
  const bool obj_present =
      std::all_of(s.has_obj_value.begin(), s.has_obj_value.end(), [](bool f) { return f; });
  solution.set_obj_values(flagged_values(s.obj_values, s.has_obj_value, solution));
  solution.set_raw_energies(flagged_values(s.raw_energies, s.has_raw_energy, solution));

  if (all_have_vectors(s.constraints)) {
    // Constraint flags carry no names, so the first sample's width fixes how many c0, c1, ...
    // names are made; wider samples lose their extra flags.
    const std::size_t width = s.constraints.front()->size();
    std::vector<std::string> names;
    names.reserve(width);
    for (std::size_t k = 0; k < width; ++k) names.push_back(generated_name(k));
    // The string_views refer to `names`, which lives until the end of this block.
    set_flag_columns(read_flags_v0(s.constraints, std::vector<std::string_view>(names.begin(), names.end())),
                     solution, true);
  }
  // Variable-bound flags pair positionally with the variable names.
  if (all_have_vectors(s.variable_bounds))
    set_flag_columns(read_flags_v0(s.variable_bounds, s.names), solution, false);

  if (!solution.constraints().empty() || !solution.variable_bounds().empty()) {
    // The first variable column's length stands for the sample count; with no columns, any
    // non-empty flag column fails the check below.
    const std::size_t length = solution.num_columns() == 0 ? 0 : solution.samples().begin()->second.size();
    for (const Solution::FlagMap* map : {&solution.constraints(), &solution.variable_bounds()}) {
      for (const auto& [name, flags] : *map) {
        // Shorter flag columns pass, and feasibility treats their missing samples as feasible.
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
  // A stored sense text wins; only its absence falls back to inference.
  solution.set_sense(s.sense ? parse_sense_text(*s.sense) : infer_sense(s, solution, obj));
  return solution;
}

}  // namespace qvm
