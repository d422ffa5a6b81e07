/*
 * Builds Solutions from four input shapes: rows of named values, dict rows described by key
 * layouts, a strided matrix, and bit strings with counts. It also holds the length-checked
 * replacement of objective values and raw energies, and a field-by-field equality test. Each
 * builder checks its input lengths first and stages or converts values per variable. It then sets
 * the counts (ones when absent) before inserting the columns, so Solution's row check sees the
 * right row count. Columns go in in the environment's order or its id order. Every builder ends
 * with aggregate, so identical rows merge and the result can hold fewer rows than its input.
 */
#include "core/solution_build.hpp"

#include <algorithm>
#include <exception>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "core/comparator.hpp"
#include "core/solution_build_matrix.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// Builds the same "expected N, is M" text that Solution uses for SampleIncorrectLength.
std::string length_detail(std::size_t expected, std::size_t actual) {
  return "expected " + std::to_string(expected) + ", is " + std::to_string(actual);
}

[[noreturn]] void unexpected_variable(std::string detail) {
  throw ModelError(ErrorKind::SampleUnexpectedVariable, std::move(detail));
}

// The refusal of values for an InvertedBinary variable, naming its partner.
[[noreturn]] void inverted_binary_refused(const Environment& env, const VarData& data) {
  // `partner` stays empty when the variable has no inverse id or the environment no longer finds
  // that id; the refusal is thrown either way.
  std::string partner;
  if (data.inverse) {
    if (const std::optional<VarData> p = env.find(*data.inverse)) partner = p->name;
  }
  unexpected_variable(
      "cannot set values for inverted binary variables directly. Value is determined based on it's "
      "counterpart '" +
      partner + "'");
}

// Counts (ones when absent) and raw energies of `rows` samples.
void set_counts_and_energies(Solution& solution, SampleExtras& extras, std::size_t rows) {
  // Both lengths are checked before anything is stored. Without counts each row gets a count of 1,
  // so 3 rows give {1, 1, 1}.
  if (extras.counts && extras.counts->size() != rows) {
    throw SolutionInputError("counts length does not match number of samples.");
  }
  if (extras.raw_energies && extras.raw_energies->size() != rows) {
    throw SolutionInputError("energies length does not match number of samples.");
  }
  // The counts go in first so the raw energies that follow are measured against them. The vectors
  // are moved out of `extras`, which is why it is taken by non-const reference.
  solution.set_counts(extras.counts ? std::move(*extras.counts) : std::vector<std::uint64_t>(rows, 1));
  solution.set_raw_energies(std::move(extras.raw_energies));
  solution.set_timing(extras.timing);
}

// Values staged per column before their typed check. A row's value for a
// column is set once; a second value in the same row replaces it.
struct StagedColumn {
  std::string name;
  std::optional<SampleKind> kind;  // none: the values are dropped
  std::vector<double> values;
  // The index of the last row written, plus one; 0 means no row yet.
  std::size_t rows_set = 0;

  // Rows are visited in increasing order. A second value for the same row overwrites the last
  // entry instead of appending. A row that never names this column adds nothing, so the column
  // ends shorter than the row count and is refused later.
  void set(std::size_t row, double value) {
    if (rows_set == row + 1) {
      values.back() = value;
      return;
    }
    values.push_back(value);
    rows_set = row + 1;
  }
};

}  // namespace

// ---- the constructor ----

Solution solution_from_columns(std::span<const NamedRow> samples, SampleExtras extras, FlagInputs flags,
                               const std::optional<ArcEnv>& env,
                               const std::optional<std::vector<Vtype>>& vtypes, std::optional<double> tol,
                               const std::function<void()>& no_environment) {
  Solution solution(extras.sense);
  const std::size_t n = samples.size();
  // With no rows, only the sense and the timing are kept; counts, energies and flags are neither
  // checked nor stored.
  if (n == 0) {
    solution.set_timing(extras.timing);
    return solution;
  }
  if (!env && vtypes) {
    // Without an environment, the types must match the distinct names of the first sample, so a
    // name repeated there is counted once.
    std::unordered_set<std::string_view> first;
    for (const NamedValue& v : samples.front()) first.insert(v.name);
    if (first.size() != vtypes->size()) {
      throw SolutionInputError("The number of variables does not match the number of variable types.");
    }
  }
  // All three length checks run before any staging, so a length error wins over a bad variable
  // name.
  if (extras.counts && extras.counts->size() != n) {
    throw SolutionInputError("counts length does not match number of samples.");
  }
  if (extras.raw_energies && extras.raw_energies->size() != n) {
    throw SolutionInputError("energies length does not match number of samples.");
  }
  if (flags.obj_values && flags.obj_values->size() != n) {
    throw SolutionInputError("obj_values length does not match number of samples.");
  }

  // The variable list and each variable's type.
  std::vector<StagedColumn> columns;
  // Maps each name to its staged column, so a duplicate name finds the column it already has.
  std::unordered_map<std::string, std::size_t> index;
  auto add_variable = [&](std::string name, std::optional<Vtype> vtype) {
    auto [it, inserted] = index.emplace(name, columns.size());
    if (!inserted) {
      if (vtype) columns[it->second].kind = sample_kind_of(*vtype);  // a later pair wins
      return;
    }
    // A variable without a type, or with one for which sample_kind_of gives no kind, is staged
    // with no kind, and its values are dropped at insertion.
    columns.push_back(StagedColumn{std::move(name), vtype ? sample_kind_of(*vtype) : std::nullopt, {}, 0});
  };
  if (env) {
    // The read lock is held while the environment's variables are listed and their types are
    // matched by position.
    auto guard = env->read();
    const auto& variables = guard->variables();
    if (vtypes && vtypes->size() != variables.size()) {
      throw SolutionInputError("The number of variables does not match the number of variable types.");
    }
    std::size_t i = 0;
    for (const auto& [id, data] : variables) {
      add_variable(std::string(data.name), vtypes ? (*vtypes)[i] : data.vtype);
      ++i;
    }
  } else {
    std::size_t i = 0;
    // Without an environment, the variable list is the first sample's names in its order. A type
    // is attached only while the list of types lasts.
    for (const NamedValue& v : samples.front()) {
      std::optional<Vtype> vtype;
      if (vtypes && i < vtypes->size()) vtype = (*vtypes)[i];
      add_variable(std::string(v.name), vtype);
      ++i;
    }
  }

  // Every row must have as many entries as the first one, before any name is looked up in it.
  const std::size_t first_size = samples.front().size();
  for (std::size_t row = 0; row < n; ++row) {
    if (samples[row].size() != first_size) throw SolutionInputError("samples have different lengths.");
    for (const NamedValue& v : samples[row]) {
      auto it = index.find(std::string(v.name));
      // With an environment, this refuses a name the environment lacks; without one, it refuses a
      // name that was absent from the first sample.
      if (it == index.end()) throw ModelError(ErrorKind::VariableNotExisting, std::string(v.name));
      columns[it->second].set(row, v.value);
    }
  }
  // Called only after every row has been staged, so errors in the input are raised before it runs.
  if (!env && !vtypes) no_environment();

  // The counts are set before any column, so insert_column checks each column against n.
  set_counts_and_energies(solution, extras, n);
  solution.set_obj_values(std::move(flags.obj_values));
  for (StagedColumn& column : columns) {
    if (column.values.empty() || !column.kind) continue;  // not named, or InvertedBinary
    // A column that some row skipped ends up shorter than n and is refused here.
    if (column.values.size() != n) throw SolutionInputError("samples have different lengths.");
    solution.insert_column(column.name, SampleColumn::converted(*column.kind, std::move(column.values), tol));
  }
  // A name given twice in some sample leaves another variable short there.
  for (const StagedColumn& column : columns) {
    // This pass also covers the columns skipped above for having no kind, which the first loop
    // never checks.
    if (!column.values.empty() && column.values.size() != n) {
      throw SolutionInputError("samples have different lengths.");
    }
  }

  if (flags.feasible) {
    if (flags.feasible->size() != n)
      throw SolutionInputError("feasible length does not match number of samples.");
    solution.set_feasible(std::move(flags.feasible));
  }
  if (flags.constraints) {
    if (flags.constraints->size() != n) {
      throw SolutionInputError("constraints length does not match number of samples.");
    }
    // Per-sample flag maps are turned into one vector per name. A name absent from some sample
    // leaves its vector short: with 3 samples, a name present in only 2 gives a length of 2 and is
    // refused below.
    Solution::FlagMap map;
    for (const auto& per_sample : *flags.constraints) {
      for (const auto& [name, flag] : per_sample) map[name].push_back(flag);
    }
    for (const auto& [name, vec] : map) {
      if (vec.size() != n) throw SolutionInputError("constraints length does not match number of samples.");
    }
    solution.set_constraints(std::move(map));
  }
  if (flags.variables_bounds) {
    Solution::FlagMap map;
    std::size_t i = 0;
    // The index in the message is the entry's position in the input. The vectors are moved out of
    // `flags`, and a repeated name keeps the later vector.
    for (auto& [name, vec] : *flags.variables_bounds) {
      if (vec.size() != n) {
        throw SolutionInputError("variables_bounds at index '" + std::to_string(i) +
                                 "' length does not match number of samples.");
      }
      map[name] = std::move(vec);
      ++i;
    }
    solution.set_variable_bounds(std::move(map));
  }
  // Identical rows merge here, so the result can have fewer than n rows.
  solution.aggregate();
  return solution;
}

// ---- dicts ----

namespace {

// The names of sample keys, each read once, when first needed.
class KeyNames {
 public:
  // The cache has one empty slot per key and is never resized, so the references it hands out stay
  // valid.
  explicit KeyNames(std::span<const SampleKeyName> keys) : keys_(keys), names_(keys.size()) {}

  const std::string& operator[](std::uint32_t key) {
    std::optional<std::string>& name = checked_at(names_, key);
    if (!name) {
      // A VarRef key is read for its current name and any other key is copied as text. Either way
      // it is resolved once and then served from the cache.
      name = std::visit(
          [](const auto& k) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, VarRef>) {
              return k.name();
            } else {
              return std::string(k);
            }
          },
          checked_at(keys_, key));
    }
    return *name;
  }

 private:
  std::span<const SampleKeyName> keys_;
  std::vector<std::optional<std::string>> names_;
};

// Columns of the variables the first dict names, in the environment's order.
struct DictColumns {
  std::vector<std::string> names;
  std::vector<SampleColumn> columns;
  // The views point into `names`, so the index is filled only after `names` stops growing; a
  // reallocation would move the strings under the views.
  std::unordered_map<std::string_view, std::size_t> index;
};

DictColumns dict_columns(const ArcEnv& env, std::span<const std::uint32_t> first, KeyNames& names) {
  std::unordered_set<std::string_view> named;
  // The views point into the KeyNames cache, which does not move.
  for (std::uint32_t key : first) named.insert(names[key]);
  DictColumns out;
  {
    auto guard = env.read();
    // Walks the environment in its own order and keeps only the variables the first dict names.
    // The columns therefore follow the environment, not the dict. Names that the environment lacks
    // get no column here and are refused later as unexpected.
    for (const auto& [id, data] : guard->variables()) {
      if (named.count(data.name) == 0) continue;
      const std::optional<SampleKind> kind = sample_kind_of(data.vtype);
      // A named variable with no sample kind is refused with its partner's name.
      if (!kind) inverted_binary_refused(*guard, data);
      out.names.emplace_back(data.name);
      out.columns.emplace_back(*kind);
    }
  }
  // The lock is already released; the index is built now that `names` is complete.
  for (std::size_t c = 0; c < out.names.size(); ++c) out.index.emplace(out.names[c], c);
  return out;
}

}  // namespace

Solution solution_from_dicts(const ArcEnv& env, const DictSamples& samples, SampleExtras extras,
                             std::optional<double> tol) {
  Solution solution(extras.sense);
  const std::size_t n = samples.num_rows();
  if (n == 0) {
    solution.set_timing(extras.timing);
    return solution;
  }
  KeyNames names(samples.keys);
  // Every row's layout is a list of key indices into `samples.keys`, chosen per row through
  // `row_layouts`. The first row's layout fixes the set of columns.
  const std::vector<std::uint32_t>& first = checked_at(samples.layouts, samples.row_layouts.front());
  DictColumns set_up = dict_columns(env, first, names);
  std::vector<SampleColumn>& columns = set_up.columns;
  for (SampleColumn& column : columns) column.reserve(n);

  // The column of each key, found at its first use.
  constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  // Sentinels at the top of size_t's range cache each key's lookup. kUnknown means not looked up
  // yet; kMissing means the key has no column.
  constexpr std::size_t kMissing = static_cast<std::size_t>(-2);
  std::vector<std::size_t> column_of(samples.keys.size(), kUnknown);
  // The tolerance is checked at the first binary, spin or integer value.
  std::optional<double> checked_tol;
  // `samples.values` is flat. A row's values start at `offset` and follow its layout order, so
  // `offset` grows by each layout's size.
  std::size_t offset = 0;
  for (std::size_t row = 0; row < n; ++row) {
    const std::vector<std::uint32_t>& layout = checked_at(samples.layouts, samples.row_layouts[row]);
    if (layout.size() != first.size()) {
      throw ModelError(ErrorKind::SampleIncorrectLength, length_detail(first.size(), layout.size()));
    }
    // Each name once: a name given twice (by name and as a variable) would
    // leave another column without its value.
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const std::uint32_t key = layout[i];
      const std::string& name = names[key];
      std::size_t& column = checked_at(column_of, key);
      if (column == kUnknown) {
        const auto it = set_up.index.find(name);
        column = it == set_up.index.end() ? kMissing : it->second;
      }
      // A key with no column names a variable outside the first dict's set, or one the environment
      // lacks, and is refused as unexpected.
      if (column == kMissing) unexpected_variable(name);
      // A column that already holds row + 1 values was filled earlier in this row, so the repeat
      // is skipped: the first value wins and is not counted.
      if (columns[column].size() == row + 1) continue;
      SampleColumn& target = columns[column];
      if (!checked_tol && target.kind() != SampleKind::Real) checked_tol = checked_tolerance(tol);
      target.push_converted_checked(checked_at(samples.values, offset + i), checked_tol.value_or(0.0));
      ++distinct;
    }
    // With a first layout [x, y, z], a row [x, x, y] has the right size but only 2 distinct names,
    // and is refused with "expected 3, is 2".
    if (distinct != first.size()) {
      throw ModelError(ErrorKind::SampleIncorrectLength, length_detail(first.size(), distinct));
    }
    offset += layout.size();
  }

  set_counts_and_energies(solution, extras, n);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The columns are inserted in the environment's order set up by dict_columns, after the
    // counts.
    solution.insert_column(std::move(set_up.names[c]), std::move(columns[c]));
  }
  solution.aggregate();
  return solution;
}

// ---- matrices ----

namespace {

// The variable that an array column fills.
struct MatrixTarget {
  std::string name;
  SampleKind kind;
  std::size_t position;  // in the environment's order
};

// The names an array's columns stand for: the given ones, read in order, or
// the environment's variables without the InvertedBinary ones.
std::vector<std::string> matrix_names(const ArcEnv& env, std::optional<std::vector<SampleKeyName>> keys) {
  // Given keys are resolved in their order. Otherwise the names are the environment's variables in
  // its order, with the InvertedBinary ones left out.
  std::vector<std::string> names;
  if (keys) {
    KeyNames key_names(*keys);
    names.reserve(keys->size());
    for (std::uint32_t k = 0; k < keys->size(); ++k) names.push_back(key_names[k]);
    return names;
  }
  auto guard = env.read();
  for (const auto& [id, var] : guard->variables()) {
    if (var.vtype != Vtype::InvertedBinary) names.emplace_back(var.name);
  }
  return names;
}

// Looks up the first `used` names in order and returns the targets found
// before the first name that cannot take a column; that name's refusal is
// left in `refusal`, to be thrown once the columns before it are checked.
std::vector<MatrixTarget> matrix_targets(const ArcEnv& env, const std::vector<std::string>& names,
                                         std::size_t used, std::exception_ptr& refusal) {
  std::vector<MatrixTarget> targets;
  auto guard = env.read();
  std::unordered_set<std::string_view> seen;
  // The first refusal stops the loop. The targets found before it are kept and the exception is
  // stored for the caller to rethrow. Only ModelError and SolutionInputError are caught.
  try {
    for (std::size_t j = 0; j < used; ++j) {
      const std::string& name = names[j];
      const std::optional<VarId> id = guard->find_by_name(name);
      if (!id) unexpected_variable(name);
      const VarData& var = guard->var_data(*id);
      const std::optional<SampleKind> kind = sample_kind_of(var.vtype);
      if (!kind) inverted_binary_refused(*guard, var);
      if (!seen.insert(name).second) throw SolutionInputError("variable '" + name + "' is given more than once.");
      // The variable's position in the environment is its iterator's distance from begin; the
      // columns are later sorted by it.
      const auto it = guard->variables().find(*id);
      targets.push_back(MatrixTarget{name, *kind, static_cast<std::size_t>(it - guard->variables().begin())});
    }
  } catch (const ModelError&) {
    refusal = std::current_exception();
  } catch (const SolutionInputError&) {
    refusal = std::current_exception();
  }
  return targets;
}

}  // namespace

Solution solution_from_matrix(const ArcEnv& env, const StridedMatrix& data,
                              std::optional<std::vector<SampleKeyName>> names, SampleExtras extras,
                              std::optional<double> tol) {
  const std::vector<std::string> column_names = matrix_names(env, std::move(names));
  // Only the first min(array columns, names) names are looked up; with 5 array columns and 3
  // names, 3 are used.
  const std::size_t used = std::min(data.cols, column_names.size());
  std::exception_ptr refusal;
  std::vector<MatrixTarget> targets = matrix_targets(env, column_names, used, refusal);

  // Array column j fills target j; their values are checked in that order.
  std::vector<SampleKind> kinds(targets.size());
  for (std::size_t j = 0; j < kinds.size(); ++j) kinds[j] = targets[j].kind;
  MatrixColumns filled = matrix_columns(data, kinds, tol);
  // The columns before a refused name are converted first, so their value errors are raised before
  // the stored refusal.
  if (refusal) std::rethrow_exception(refusal);

  // Columns in the environment's order.
  std::vector<std::size_t> order(targets.size());
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  // Duplicate names were refused, so every position is distinct and a plain sort gives one order.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return targets[a].position < targets[b].position; });
  Solution solution(extras.sense);
  // The row count is the array's row count, and the counts and energies are checked against it.
  set_counts_and_energies(solution, extras, data.rows);
  for (std::size_t j : order) {
    solution.insert_column(std::move(targets[j].name), std::move(filled.columns[j]));
  }
  // The hashes made during conversion are passed on, so aggregation need not rehash each row's
  // values.
  solution.aggregate(filled.row_hashes);
  return solution;
}

// ---- bit strings ----

Solution solution_from_counts(const ArcEnv& env,
                              std::span<const std::pair<std::string_view, std::uint64_t>> data,
                              std::string_view bit_order, std::optional<std::vector<std::string>> var_order,
                              std::optional<std::vector<double>> energies, std::optional<Timing> timing,
                              Sense sense) {
  struct Column {
    VarId id;
    std::string name;
    SampleKind kind;
  };
  std::vector<Column> columns;
  // Maps each position in var_order, which is also each bit's position, to its column.
  std::vector<std::size_t> column_of_position;  // name position -> column
  {
    auto guard = env.read();
    if (!var_order) {
      var_order.emplace();
      // Without a var_order, the environment's order is used.
      for (const auto& [id, var] : guard->variables()) var_order->emplace_back(var.name);
    }
    std::vector<VarId> ids;
    ids.reserve(var_order->size());
    for (const std::string& name : *var_order) ids.push_back(guard->id_by_name(name));
    std::vector<std::size_t> sorted(var_order->size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    // The positions are sorted by variable id, so the columns follow id order rather than
    // var_order. A stable sort keeps equal ids adjacent, and the check below catches repeats.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    column_of_position.assign(var_order->size(), 0);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const std::size_t position = sorted[i];
      // A repeated variable shows up as two equal neighbouring ids after the sort.
      if (i > 0 && ids[sorted[i - 1]] == ids[position]) {
        throw ModelError(ErrorKind::Translation,
                         "`var_order` names the variable '" + (*var_order)[position] + "' more than once.");
      }
      const VarData& var = guard->var_data(ids[position]);
      SampleKind kind;
      // Only Binary and Spin variables can take a bit; any other type is refused before any string
      // is read.
      if (var.vtype == Vtype::Binary) {
        kind = SampleKind::Binary;
      } else if (var.vtype == Vtype::Spin) {
        kind = SampleKind::Spin;
      } else {
        throw ModelError(ErrorKind::Translation,
                         "solution contains reference to non-binary or non-spin variables.");
      }
      column_of_position[position] = columns.size();
      columns.push_back(Column{ids[position], std::string(var.name), kind});
    }
  }
  const bool ltr = bit_order == "LTR";
  // bit_order is checked only after the variables, so a variable error is raised first.
  if (!ltr && bit_order != "RTL")
    throw ModelError(ErrorKind::Translation, "`bit_order` must be 'RTL' or 'LTR'.");
  if (energies && energies->size() != data.size()) {
    throw SolutionInputError("energies length does not match number of samples.");
  }
  const std::size_t width = column_of_position.size();
  std::vector<std::vector<double>> values(columns.size());
  for (auto& v : values) v.reserve(data.size());
  std::vector<std::uint64_t> counts;
  counts.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::string_view bits = data[i].first;
    // Every string must have exactly one character per name in var_order.
    if (bits.size() != width) {
      throw ModelError(ErrorKind::SampleIncorrectLength,
                       "sample at index '" + std::to_string(i) + "' has an unexpected length");
    }
    for (std::size_t k = 0; k < width; ++k) {
      // With "RTL", bit k is read from the right end: for var_order [a, b], "10" gives a '0' and b
      // '1'.
      const char c = ltr ? bits[k] : bits[width - 1 - k];
      const std::size_t column = column_of_position[k];
      const bool one = c == '1';
      if (!one && c != '0') throw ModelError(ErrorKind::Translation, "unexpected char in bitstring.");
      const bool binary = columns[column].kind == SampleKind::Binary;
      // Binary maps '1' to 1 and '0' to 0. Spin maps '1' to -1 and '0' to 1.
      values[column].push_back(binary ? (one ? 1.0 : 0.0) : (one ? -1.0 : 1.0));
    }
    counts.push_back(data[i].second);
  }
  Solution solution(sense);
  // The counts are taken as given and set before the energies and columns, which are checked
  // against them.
  solution.set_counts(std::move(counts));
  solution.set_raw_energies(std::move(energies));
  solution.set_timing(timing);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    solution.insert_column(std::move(columns[c].name),
                           SampleColumn::exact(columns[c].kind, std::move(values[c])));
  }
  solution.aggregate();
  return solution;
}

// ---- setters ----

void replace_obj_values(Solution& solution, std::optional<std::vector<double>> values) {
  // Checking against num_rows here reports a wrong length as SolutionInputError, before
  // set_obj_values could refuse it as a ModelError.
  if (values && values->size() != solution.num_rows()) {
    throw SolutionInputError("obj_values length does not match number of samples.");
  }
  solution.set_obj_values(std::move(values));
}

// Same check and message style as replace_obj_values, for the raw energies.
void replace_raw_energies(Solution& solution, std::optional<std::vector<double>> values) {
  if (values && values->size() != solution.num_rows()) {
    throw SolutionInputError("energies length does not match number of samples.");
  }
  solution.set_raw_energies(std::move(values));
}

// ---- equality ----

namespace {

bool same_values(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Uses ==, so -0.0 equals 0.0 and a NaN entry compares unequal. Two solutions holding NaN at
    // the same place are therefore not equal.
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool same_optional_values(const std::optional<std::vector<double>>& a,
                          const std::optional<std::vector<double>>& b) {
  // Two absent vectors are equal; one absent and one present are not.
  if (a.has_value() != b.has_value()) return false;
  return !a || same_values(*a, *b);
}

bool same_flag_maps(const Solution::FlagMap& a, const Solution::FlagMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, flags] : a) {
    // Entries are matched by name, so insertion order does not affect equality.
    auto it = b.find(name);
    if (it == b.end() || it->second != flags) return false;
  }
  return true;
}

}  // namespace

bool solutions_equal(const Solution& a, const Solution& b) {
  // The column counts are equal and every name of `a` is found in `b`. Since names are unique,
  // both then hold the same names, and column order is ignored.
  if (a.num_columns() != b.num_columns()) return false;
  for (const auto& [name, column] : a.samples()) {
    const SampleColumn* other = b.column_by_name(name);
    if (other == nullptr || other->kind() != column.kind() ||
        !same_values(column.values(), other->values())) {
      return false;
    }
  }
  if (a.counts() != b.counts()) return false;
  if (!same_optional_values(a.raw_energies(), b.raw_energies())) return false;
  if (!same_optional_values(a.obj_values(), b.obj_values())) return false;
  const std::vector<bool> empty;
  // Absent feasibility is compared as an empty vector, so absent equals present but empty.
  if ((a.feasible() ? *a.feasible() : empty) != (b.feasible() ? *b.feasible() : empty)) return false;
  if (!same_flag_maps(a.constraints(), b.constraints()) ||
      !same_flag_maps(a.variable_bounds(), b.variable_bounds())) {
    return false;
  }
  // Timing presence must match before Timing::eq compares the values.
  if (a.timing().has_value() != b.timing().has_value()) return false;
  if (a.timing() && !Timing::eq(*a.timing(), *b.timing())) return false;
  return a.sense() == b.sense();
}

}  // namespace qvm
