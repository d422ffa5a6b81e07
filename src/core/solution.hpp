// A set of samples: one typed column per variable, and per sample its count,
// optional raw energy, objective value and feasibility, and the flags an
// evaluation against a model leaves.
//
// Row invariant: every column, every per-sample vector and every flag vector
// has exactly one entry per row, and the row count is the length of
// `counts`. Every edit that would break this is refused with
// ModelError::SampleIncorrectLength ("expected {rows}, is {length}"), so a
// builder sets the counts first and then adds columns of that length. While
// the solution holds no other per-sample data, set_counts may change the row
// count freely. Reads of a row are bounds-checked.
#pragma once

#include <tsl/ordered_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/environment.hpp"
#include "core/id_values.hpp"
#include "core/sample_column.hpp"
#include "core/sense.hpp"
#include "core/timing.hpp"
#include "core/var_ref.hpp"

namespace qvm {

// Which per-sample value a statistic reads.
enum class ValueSource : std::uint8_t {
  Raw = 0,  // raw_energies
  Obj = 1,  // obj_values
};

// "raw_energies" or "obj_values": the field a source selects.
std::string_view value_source_text(ValueSource source);

// How a caller names the column of a value inside one sample: by position in
// column order (Num), by variable (Var: its current name), or by name (Str).
using SampleKey = std::variant<std::size_t, VarRef, std::string>;

class Solution {
 public:
  using Columns = tsl::ordered_map<std::string, SampleColumn>;
  using FlagVec = std::vector<bool>;
  // Flag vectors by name, in insertion order (as the columns).
  using FlagMap = tsl::ordered_map<std::string, FlagVec>;

  // Where insert_column put a column, and the column it replaced, if any.
  struct Inserted {
    std::size_t position;
    std::optional<SampleColumn> replaced;
  };

  // No columns, no rows, sense Min.
  Solution() = default;
  explicit Solution(Sense sense) : sense_(sense) {}
  Solution(Solution&&) noexcept = default;
  Solution& operator=(Solution&&) noexcept = default;

  // An independent copy of every field. Copies are always explicit.
  Solution clone() const { return Solution(*this); }

  // ---- shape ----

  // The number of samples: the length of the first column; 0 without
  // columns, whatever the counts hold.
  std::size_t num_samples() const { return samples_.empty() ? 0 : counts_.size(); }
  // The row count all per-sample data share (the length of `counts`).
  std::size_t num_rows() const { return counts_.size(); }
  std::size_t num_columns() const { return samples_.size(); }

  // ---- columns (edits keep the column order) ----

  // Columns of converted values (SampleColumn::push_converted); the first
  // refused value throws and nothing is inserted. An empty `values` inserts
  // an empty column without reading the tolerance.
  void add_binary_column(std::string name, std::span<const double> values, std::optional<double> tol);
  void add_spin_column(std::string name, std::span<const double> values, std::optional<double> tol);
  void add_integer_column(std::string name, std::span<const double> values, std::optional<double> tol);
  // A Real column of the values as they are; no tolerance is read.
  void add_real_column(std::string name, std::vector<double> values);

  // Replaces the column of that name in place (any kind) or appends it.
  // Throws ModelError::SampleIncorrectLength when its length is not the row
  // count; the solution is then unchanged.
  Inserted insert_column(std::string name, SampleColumn column);

  // Removes the named column, keeping the order of the others; nothing when
  // no column has that name. The rows stay.
  std::optional<SampleColumn> remove_column(std::string_view name);
  // Removes every named column in one pass over the columns, keeping the
  // order of the others; names without a column are passed over. Returns
  // the number of columns removed.
  std::size_t remove_columns(std::span<const std::string> names);

  const Columns& samples() const { return samples_; }
  const SampleColumn* column_by_name(std::string_view name) const;
  // Names in column order.
  std::vector<std::string> column_names() const;

  // ---- per-sample data ----

  const std::vector<std::uint64_t>& counts() const { return counts_; }
  const std::optional<std::vector<double>>& raw_energies() const { return raw_energies_; }
  const std::optional<std::vector<double>>& obj_values() const { return obj_values_; }
  const std::optional<FlagVec>& feasible() const { return feasible_; }
  const FlagMap& constraints() const { return constraints_; }
  const FlagMap& variable_bounds() const { return variable_bounds_; }
  const std::optional<Timing>& timing() const { return timing_; }
  Sense sense() const { return sense_; }

  // The vector read by a statistic; absent when not evaluated.
  const std::optional<std::vector<double>>& values_of(ValueSource source) const;

  // Setters refuse a length other than the row count (see the top of this
  // file); a refused edit changes nothing.
  void set_counts(std::vector<std::uint64_t> counts);
  void set_raw_energies(std::optional<std::vector<double>> values);
  void set_obj_values(std::optional<std::vector<double>> values);
  void set_feasible(std::optional<FlagVec> flags);
  void set_constraints(FlagMap flags);
  void set_constraint_flags(std::string name, FlagVec flags);
  void set_variable_bounds(FlagMap flags);
  void set_variable_bound_flags(std::string name, FlagVec flags);
  void set_timing(std::optional<Timing> timing) { timing_ = std::move(timing); }
  void set_sense(Sense sense) { sense_ = sense; }

  // ---- reads ----

  // The stored float of a column at a sample. A missing column or an index
  // past the end is an internal fault.
  double value_ref(std::string_view name, std::size_t sample) const;

  // Typed value by name: ModelError::IndexOutOfBounds "{sample}, is {n}" when
  // sample >= num_samples(), else ModelError::VariableNotExisting.
  SampleValue value_by_name(std::size_t sample, std::string_view name) const;

  // Typed value by key. By position: the sample index is checked first
  // ("{sample}, number of samples is {n}"), then the position ("{p}, sample
  // length is {columns}"). By variable: its name is read (a variable that is
  // gone throws VariableNotExisting), then as value_by_name. By name: as
  // value_by_name.
  SampleValue sample_value(std::size_t sample, const SampleKey& key) const;

  // The typed values of one sample in column order; bounds-checked.
  std::vector<SampleValue> sample_values(std::size_t sample) const;

  // Per-sample entries; an index past the end is an internal fault.
  std::uint64_t count_at(std::size_t sample) const;
  std::optional<double> raw_energy_at(std::size_t sample) const;
  std::optional<double> obj_value_at(std::size_t sample) const;
  std::optional<bool> feasible_at(std::size_t sample) const;

  // The values of one sample by variable id, for evaluating expressions:
  // `values` comes to cover the ids below the environment's next_idx; each
  // variable of the environment, in its order, gets its column's value at
  // the sample, an InvertedBinary one 1 minus its partner's. The first
  // variable (or partner) without a column throws VariableNotExisting with
  // its name; entries written before stay. An InvertedBinary variable
  // without a partner and a sample past the columns are internal faults.
  // The ArcEnv form takes the environment's reader lock for the call.
  void fill_values_by_id(const Environment& env, std::size_t sample, IdValues& values) const;
  void fill_values_by_id(const ArcEnv& env, std::size_t sample, IdValues& values) const;

  // SampleValue::fmt of a column's value; the column must exist.
  std::string value_text(std::string_view name, std::size_t sample) const;

  // The values of a sample in column order inside "[" "]", joined with ", "
  // ("[1, -1, 2.5]"; "[]" without columns).
  std::string sample_text(std::size_t sample) const;

  // "{name}: True" / "{name}: False" for each constraint flag vector, in
  // insertion order.
  std::vector<std::string> constraint_flag_texts(std::size_t sample) const;

  // ---- operations on whole solutions ----

  // The samples whose mask entry is true; timing and sense kept. Throws
  // ModelError::Computation when the mask's length is not num_samples().
  Solution filter(const std::vector<bool>& mask) const;

  // Merges identical samples in place: the first occurrence keeps its place,
  // its flags and values, and receives the counts of the later ones, which
  // are removed. Samples are identical when every column value has the same
  // text (-0.0 and 0.0 differ, NaN equals NaN). A summed count above
  // 2^64 - 1 throws ModelError::Computation "merged counts exceed
  // 18446744073709551615." and changes nothing. Linear time.
  void aggregate();
  // The same for rows whose hashes a builder made as it wrote the columns
  // (row_groups.hpp: one per row, over exactly these columns).
  void aggregate(std::span<const std::uint64_t> row_hashes);

  // Concatenates solutions over the same variables (matched by name) in list
  // order, without aggregating. Names of constraint and bound flag vectors
  // that some input lacks are dropped, as are raw energies, objective
  // values and feasibility that some input lacks. Throws
  // ModelError::UnsupportedOperation (sense or variables differ) or
  // ModelError::Dtype (a column kind differs). An empty list gives an empty
  // solution of sense Min.
  static Solution merge(std::span<const Solution> solutions);

  // merge followed by aggregate; an empty list gives an empty solution.
  static Solution from_many(std::span<const Solution> solutions);

  // n random samples of every variable of the environment, in its order
  // (InvertedBinary variables get no column); see random_solution
  // (solution_random.hpp) for the draws. Throws RandomSampling.
  static Solution from_random(const ArcEnv& env, std::size_t n, std::optional<std::uint64_t> seed,
                              Sense sense);

 private:
  Solution(const Solution&) = default;
  Solution& operator=(const Solution&) = default;

  // True when anything besides the counts holds per-sample entries.
  bool holds_row_data() const;
  // Throws SampleIncorrectLength unless `length` is the row count.
  void check_row_length(std::size_t length) const;
  // Appends one solution's rows, checking sense, names and kinds first.
  void append_rows(const Solution& other);
  // Merges every row into the row `first` names for it (an earlier row, or
  // itself to stay).
  void merge_into_first(const std::vector<std::size_t>& first);

  Columns samples_;
  std::vector<std::uint64_t> counts_;
  std::optional<std::vector<double>> raw_energies_;
  std::optional<std::vector<double>> obj_values_;
  std::optional<FlagVec> feasible_;
  FlagMap constraints_;
  FlagMap variable_bounds_;
  std::optional<Timing> timing_;
  Sense sense_ = Sense::Min;
};

}  // namespace qvm
