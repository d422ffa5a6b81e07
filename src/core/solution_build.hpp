// Building solutions from a caller's data: samples keyed by variable name
// (the PySolution constructor and the dict constructors), a matrix of values
// (one row per sample), and counted bit strings.
//
// Every builder keeps the row invariant of Solution: each column gets one
// value per sample, and counts, energies and flags one entry per sample; a
// caller's data that cannot give that is refused. A builder's result is
// aggregated (identical samples merged); it evaluates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/environment.hpp"
#include "core/sample_column.hpp"
#include "core/sense.hpp"
#include "core/solution.hpp"
#include "core/timing.hpp"
#include "core/var_ref.hpp"
#include "core/vtype.hpp"

namespace qvm {

// The caller's per-sample inputs do not agree in length (or otherwise do not
// describe one value per sample); bindings raise ValueError with the text.
class SolutionInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value of a sample under its variable's name.
struct NamedValue {
  std::string_view name;
  double value;
};
using NamedRow = std::span<const NamedValue>;

// Data every builder may take besides the values.
struct SampleExtras {
  std::optional<std::vector<std::uint64_t>> counts;  // absent: one per sample
  std::optional<std::vector<double>> raw_energies;
  std::optional<Timing> timing;
  Sense sense = Sense::Min;
};

// Per-sample flags of the PySolution constructor.
struct FlagInputs {
  std::optional<std::vector<double>> obj_values;
  std::optional<std::vector<bool>> feasible;
  // One map per sample, constraint name to flag, in the caller's order.
  std::optional<std::vector<std::vector<std::pair<std::string, bool>>>> constraints;
  // Variable name to one flag per sample, in the caller's order.
  std::optional<std::vector<std::pair<std::string, std::vector<bool>>>> variables_bounds;
};

// The PySolution constructor. Variables come from `env` in its order (types
// from `vtypes` when given, else the environment's), or without an
// environment from the first sample's names (types from `vtypes`, which
// then must be given: `no_environment` is called and must throw). `vtypes`
// must pair one to one with that list. A variable no sample names gets no
// column; InvertedBinary variables get none either. Each sample must name
// the same number of variables, each once (a name given twice keeps the
// later value). No samples: an empty solution with the timing and sense.
Solution solution_from_columns(std::span<const NamedRow> samples, SampleExtras extras, FlagInputs flags,
                               const std::optional<ArcEnv>& env,
                               const std::optional<std::vector<Vtype>>& vtypes, std::optional<double> tol,
                               const std::function<void()>& no_environment);

// A key of a caller's sample: a variable name, or a variable standing for
// its current name (read when the builder reaches the key; a variable that
// is gone throws ModelError::VariableNotExisting).
using SampleKeyName = std::variant<std::string_view, VarRef>;

// Sample dicts in compact form. Each distinct key is stored once; a dict is
// a layout (its keys in its order, as indices into `keys`) and its values.
// Dicts that repeat the previous dict's keys share its layout.
struct DictSamples {
  std::vector<SampleKeyName> keys;
  std::vector<std::vector<std::uint32_t>> layouts;
  std::vector<std::uint32_t> row_layouts;  // per dict
  std::vector<double> values;              // every dict's values in order, concatenated

  std::size_t num_rows() const { return row_layouts.size(); }
};

// from_dict / from_dicts. The first dict decides the columns: its names (in
// its order, so a variable that is gone fails first), then one column per
// variable of the environment that it names, in the environment's order
// (an InvertedBinary one throws SampleUnexpectedVariable naming its
// partner). Then every dict in order: SampleIncorrectLength "expected {},
// is {}" for another number of entries than the first dict's, then each
// entry in the dict's order: its name, SampleUnexpectedVariable for a name
// without a column, the typed value check (SampleColumn::push_converted,
// so an invalid tolerance shows at the first binary, spin or integer
// value). A name given twice in one dict keeps its first value and fails
// the length check after the dict. Counts and raw energies must have one
// entry per dict (SolutionInputError). No dicts: a solution without
// columns or counts, with the timing and sense.
Solution solution_from_dicts(const ArcEnv& env, const DictSamples& samples, SampleExtras extras,
                             std::optional<double> tol);

// A matrix of 64-bit floats in any layout; strides in bytes, may be negative.
struct StridedMatrix {
  const char* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
};

// from_arrays: array column j holds the values of name j (default: the
// environment's variables in its order, InvertedBinary ones skipped); the
// names are read first, in order. Then column by column while both a column
// and a name exist: the name is looked up (SampleUnexpectedVariable for no
// variable of the environment or an InvertedBinary one, SolutionInputError
// for a name given twice), then the column's values pass the typed value
// check, row 0 first. Columns beyond the names are not read; names beyond
// the columns get no column. The result has columns for the placed
// variables, in the environment's order. SolutionInputError for counts or
// energies of another length than the rows.
Solution solution_from_matrix(const ArcEnv& env, const StridedMatrix& data,
                              std::optional<std::vector<SampleKeyName>> names, SampleExtras extras,
                              std::optional<double> tol);

// from_counts: each bit string is one sample, read "LTR" or "RTL" against
// `var_order` (default: the environment's variables in order); columns in
// variable-id order; only Binary and Spin variables. Errors as the
// constructor's contract says (VariableNotExisting, Translation,
// SampleIncorrectLength); a name given twice in `var_order` is refused with
// Translation, energies of another length with SolutionInputError.
Solution solution_from_counts(const ArcEnv& env,
                              std::span<const std::pair<std::string_view, std::uint64_t>> data,
                              std::string_view bit_order, std::optional<std::vector<std::string>> var_order,
                              std::optional<std::vector<double>> energies, std::optional<Timing> timing,
                              Sense sense);

// The setters of objective values and raw energies: one value per sample
// (the row count), else SolutionInputError with the constructors' texts
// ("obj_values length does not match number of samples.", "energies
// length does not match number of samples."); nothing changes then.
void replace_obj_values(Solution& solution, std::optional<std::vector<double>> values);
void replace_raw_energies(Solution& solution, std::optional<std::vector<double>> values);

// Two solutions hold the same columns (by name, any order), counts,
// energies, objective values, feasibility (absent as empty), flags, timing
// and sense; values compare as floats (NaN never equal).
bool solutions_equal(const Solution& a, const Solution& b);

}  // namespace qvm
