/*
 * Implements the edits, setters and reads of Solution. The columns live in an insertion-ordered
 * map keyed by variable name, and every per-sample vector shares one row count, the length of
 * `counts_`. Each edit passes its length through check_row_length before it changes anything, so a
 * refused edit leaves the solution as it was. The reads look a column up by name, by position or
 * through an environment's variables, and then fetch or format the value at one sample.
 */
#include "core/solution.hpp"

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// Builds the length part of a SampleIncorrectLength message; expected 4 and actual 3 give
// "expected 4, is 3".
std::string length_detail(std::size_t expected, std::size_t actual) {
  return "expected " + std::to_string(expected) + ", is " + std::to_string(actual);
}

}  // namespace

std::string_view value_source_text(ValueSource source) {
  return source == ValueSource::Obj ? "obj_values" : "raw_energies";
}

// An empty constraint or bound map counts as no data, but a map with even one entry counts. This
// decides whether set_counts may change the row count freely.
bool Solution::holds_row_data() const {
  return !samples_.empty() || raw_energies_.has_value() || obj_values_.has_value() || feasible_.has_value() ||
         !constraints_.empty() || !variable_bounds_.empty();
}

// Rows are measured by the counts alone, so a builder must set the counts before adding columns.
// With 4 counts, a column of 3 is refused with "expected 4, is 3".
void Solution::check_row_length(std::size_t length) const {
  if (length != counts_.size()) {
    throw ModelError(ErrorKind::SampleIncorrectLength, length_detail(counts_.size(), length));
  }
}

// ---- columns ----

void Solution::add_binary_column(std::string name, std::span<const double> values,
                                 std::optional<double> tol) {
  // The column is converted before insert_column runs, so a refused value throws before the map is
  // touched.
  insert_column(std::move(name), SampleColumn::converted(SampleKind::Binary, values, tol));
}

void Solution::add_spin_column(std::string name, std::span<const double> values, std::optional<double> tol) {
  insert_column(std::move(name), SampleColumn::converted(SampleKind::Spin, values, tol));
}

void Solution::add_integer_column(std::string name, std::span<const double> values,
                                  std::optional<double> tol) {
  insert_column(std::move(name), SampleColumn::converted(SampleKind::Integer, values, tol));
}

void Solution::add_real_column(std::string name, std::vector<double> values) {
  insert_column(std::move(name), SampleColumn::real(std::move(values)));
}

// The length is checked before any lookup, so a refused column leaves the map unchanged. A
// replaced column keeps its position, found as the iterator's distance from begin. An appended
// column lands at size - 1.
Solution::Inserted Solution::insert_column(std::string name, SampleColumn column) {
  check_row_length(column.size());
  auto it = samples_.find(name);
  if (it != samples_.end()) {
    // The old column is moved out before it is overwritten, so the caller gets back what was
    // replaced.
    SampleColumn old = std::move(it.value());
    it.value() = std::move(column);
    return Inserted{static_cast<std::size_t>(it - samples_.begin()), std::move(old)};
  }
  samples_.emplace(std::move(name), std::move(column));
  return Inserted{samples_.size() - 1, std::nullopt};
}

std::optional<SampleColumn> Solution::remove_column(std::string_view name) {
  // The map is keyed by std::string, so the view is copied into a string for the lookup.
  auto it = samples_.find(std::string(name));
  if (it == samples_.end()) return std::nullopt;
  SampleColumn removed = std::move(it.value());
  samples_.erase(it);  // ordered erase: the others keep their order
  return removed;
}

// The pointer refers into the map; treat it as valid only until the columns are next edited.
const SampleColumn* Solution::column_by_name(std::string_view name) const {
  auto it = samples_.find(std::string(name));
  return it == samples_.end() ? nullptr : &it->second;
}

std::vector<std::string> Solution::column_names() const {
  std::vector<std::string> names;
  names.reserve(samples_.size());
  for (const auto& [name, column] : samples_) names.push_back(name);
  return names;
}

// ---- per-sample data ----

const std::optional<std::vector<double>>& Solution::values_of(ValueSource source) const {
  // Returns a reference to the field itself, so an unevaluated solution yields an empty optional
  // rather than a vector.
  return source == ValueSource::Obj ? obj_values_ : raw_energies_;
}

void Solution::set_counts(std::vector<std::uint64_t> counts) {
  // The length is checked only while other per-sample data exists. A fresh solution accepts counts
  // of 5; once it has a column of 5 rows, counts of 4 are refused.
  if (holds_row_data()) check_row_length(counts.size());
  counts_ = std::move(counts);
}

void Solution::set_raw_energies(std::optional<std::vector<double>> values) {
  // Passing nothing clears the field without any length check; the same holds for obj values and
  // feasibility.
  if (values) check_row_length(values->size());
  raw_energies_ = std::move(values);
}

void Solution::set_obj_values(std::optional<std::vector<double>> values) {
  if (values) check_row_length(values->size());
  obj_values_ = std::move(values);
}

void Solution::set_feasible(std::optional<FlagVec> flags) {
  if (flags) check_row_length(flags->size());
  feasible_ = std::move(flags);
}

void Solution::set_constraints(FlagMap flags) {
  // Every vector is checked before the assignment, so one short vector leaves the old map in
  // place.
  for (const auto& [name, vec] : flags) check_row_length(vec.size());
  constraints_ = std::move(flags);
}

void Solution::set_constraint_flags(std::string name, FlagVec flags) {
  check_row_length(flags.size());
  // An existing name keeps its place in the map and gets the new flags; a new name is appended.
  constraints_[std::move(name)] = std::move(flags);
}

void Solution::set_variable_bounds(FlagMap flags) {
  for (const auto& [name, vec] : flags) check_row_length(vec.size());
  variable_bounds_ = std::move(flags);
}

void Solution::set_variable_bound_flags(std::string name, FlagVec flags) {
  check_row_length(flags.size());
  variable_bounds_[std::move(name)] = std::move(flags);
}

// ---- reads ----

double Solution::value_ref(std::string_view name, std::size_t sample) const {
  // A missing column is treated as an internal fault here, not as a ModelError. Callers must pass
  // names they know exist.
  const SampleColumn* column = column_by_name(name);
  if (column == nullptr) internal_fault("no column for variable '" + std::string(name) + "' in solution");
  return column->value_at(sample);
}

SampleValue Solution::value_by_name(std::size_t sample, std::string_view name) const {
  // The sample index is checked before the name. A bad index is therefore reported even when the
  // name is also unknown, and without columns every index is out of range.
  const std::size_t n = num_samples();
  if (sample >= n) {
    throw ModelError(ErrorKind::IndexOutOfBounds, std::to_string(sample) + ", is " + std::to_string(n));
  }
  const SampleColumn* column = column_by_name(name);
  if (column == nullptr) throw ModelError(ErrorKind::VariableNotExisting, std::string(name));
  return column->get(sample);
}

SampleValue Solution::sample_value(std::size_t sample, const SampleKey& key) const {
  if (const auto* name = std::get_if<std::string>(&key)) return value_by_name(sample, *name);
  if (const auto* var = std::get_if<VarRef>(&key)) return value_by_name(sample, var->name());
  // The string and VarRef alternatives returned above, so the key must hold a position here.
  const std::size_t position = std::get<std::size_t>(key);
  const std::size_t n = num_samples();
  if (sample >= n) {
    throw ModelError(ErrorKind::IndexOutOfBounds,
                     std::to_string(sample) + ", number of samples is " + std::to_string(n));
  }
  if (position >= samples_.size()) {
    throw ModelError(ErrorKind::IndexOutOfBounds,
                     std::to_string(position) + ", sample length is " + std::to_string(samples_.size()));
  }
  // Ordered-map iterators are random access, so begin plus the position reaches the column in
  // insertion order; with columns x, y, z, position 1 reads y.
  return (samples_.begin() + static_cast<std::ptrdiff_t>(position))->second.get(sample);
}

// The index is not checked here; each column's get handles it. Without columns the result is empty
// for any index.
std::vector<SampleValue> Solution::sample_values(std::size_t sample) const {
  std::vector<SampleValue> out;
  out.reserve(samples_.size());
  for (const auto& [name, column] : samples_) out.push_back(column.get(sample));
  return out;
}

// Goes through checked_at, as every per-sample read below does, instead of indexing directly.
std::uint64_t Solution::count_at(std::size_t sample) const { return checked_at(counts_, sample); }

std::optional<double> Solution::raw_energy_at(std::size_t sample) const {
  if (!raw_energies_) return std::nullopt;
  return checked_at(*raw_energies_, sample);
}

std::optional<double> Solution::obj_value_at(std::size_t sample) const {
  if (!obj_values_) return std::nullopt;
  return checked_at(*obj_values_, sample);
}

std::optional<bool> Solution::feasible_at(std::size_t sample) const {
  if (!feasible_) return std::nullopt;
  // The vector<bool> element proxy is converted to a plain bool.
  return static_cast<bool>(checked_at(*feasible_, sample));
}

void Solution::fill_values_by_id(const Environment& env, std::size_t sample, IdValues& values) const {
  // `values` is sized for every id before any write, so each set below lands inside it.
  values.cover(env.next_idx(), env.num_variables());
  auto column_value = [&](std::string_view name) {
    const SampleColumn* column = column_by_name(name);
    if (column == nullptr) throw ModelError(ErrorKind::VariableNotExisting, std::string(name));
    return column->value_at(sample);
  };
  for (const auto& [id, data] : env.variables()) {
    double value;
    // The value is 1 minus the partner's value: a partner at 1 gives 0, and a partner at 0 gives
    // 1.
    if (data.vtype == Vtype::InvertedBinary) {
      // A partner that is gone (substituted away, or never linked) is named by its id.
      if (!data.inverse) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
      const std::optional<VarData> partner = env.find(*data.inverse);
      if (!partner) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(*data.inverse));
      value = 1.0 - column_value(partner->name);
    } else {
      value = column_value(data.name);
    }
    // A later throw leaves the ids already written in place.
    values.set(id, value);
  }
}

void Solution::fill_values_by_id(const ArcEnv& env, std::size_t sample, IdValues& values) const {
  // The read guard is a temporary, so the lock is held until the delegated call returns.
  fill_values_by_id(*env.read(), sample, values);
}

std::string Solution::value_text(std::string_view name, std::size_t sample) const {
  const SampleColumn* column = column_by_name(name);
  if (column == nullptr) internal_fault("no column for variable '" + std::string(name) + "' in solution");
  return column->get(sample).fmt();
}

std::string Solution::sample_text(std::size_t sample) const {
  std::string out = "[";
  bool first = true;
  // `first` suppresses the separator before the first value only, so three columns give two ", "
  // joins.
  for (const auto& [name, column] : samples_) {
    if (!first) out += ", ";
    first = false;
    out += column.get(sample).fmt();
  }
  out += ']';
  return out;
}

std::vector<std::string> Solution::constraint_flag_texts(std::size_t sample) const {
  std::vector<std::string> out;
  out.reserve(constraints_.size());
  for (const auto& [name, flags] : constraints_) {
    // Each flag vector is read through checked_at, so a sample past the end of any vector is
    // caught there.
    out.push_back(name + (checked_at(flags, sample) ? ": True" : ": False"));
  }
  return out;
}

}  // namespace qvm
