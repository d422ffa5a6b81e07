#include "core/solution_build.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "error/model_error.hpp"

namespace qvm {
namespace {

std::string length_detail(std::size_t expected, std::size_t actual) {
  return "expected " + std::to_string(expected) + ", is " + std::to_string(actual);
}

[[noreturn]] void unexpected_variable(std::string detail) {
  throw ModelError(ErrorKind::SampleUnexpectedVariable, std::move(detail));
}

// The refusal of values for an InvertedBinary variable, naming its partner.
[[noreturn]] void inverted_binary_refused(const Environment& env, const VarData& data) {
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
  if (extras.counts && extras.counts->size() != rows) {
    throw SolutionInputError("counts length does not match number of samples.");
  }
  if (extras.raw_energies && extras.raw_energies->size() != rows) {
    throw SolutionInputError("energies length does not match number of samples.");
  }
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
  std::size_t rows_set = 0;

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
  if (n == 0) {
    solution.set_timing(extras.timing);
    return solution;
  }
  if (!env && vtypes) {
    std::unordered_set<std::string_view> first;
    for (const NamedValue& v : samples.front()) first.insert(v.name);
    if (first.size() != vtypes->size()) {
      throw SolutionInputError("The number of variables does not match the number of variable types.");
    }
  }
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
  std::unordered_map<std::string, std::size_t> index;
  auto add_variable = [&](std::string name, std::optional<Vtype> vtype) {
    auto [it, inserted] = index.emplace(name, columns.size());
    if (!inserted) {
      if (vtype) columns[it->second].kind = sample_kind_of(*vtype);  // a later pair wins
      return;
    }
    columns.push_back(StagedColumn{std::move(name), vtype ? sample_kind_of(*vtype) : std::nullopt, {}, 0});
  };
  if (env) {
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
    for (const NamedValue& v : samples.front()) {
      std::optional<Vtype> vtype;
      if (vtypes && i < vtypes->size()) vtype = (*vtypes)[i];
      add_variable(std::string(v.name), vtype);
      ++i;
    }
  }

  const std::size_t first_size = samples.front().size();
  for (std::size_t row = 0; row < n; ++row) {
    if (samples[row].size() != first_size) throw SolutionInputError("samples have different lengths.");
    for (const NamedValue& v : samples[row]) {
      auto it = index.find(std::string(v.name));
      if (it == index.end()) throw ModelError(ErrorKind::VariableNotExisting, std::string(v.name));
      columns[it->second].set(row, v.value);
    }
  }
  if (!env && !vtypes) no_environment();

  set_counts_and_energies(solution, extras, n);
  solution.set_obj_values(std::move(flags.obj_values));
  for (StagedColumn& column : columns) {
    if (column.values.empty() || !column.kind) continue;  // not named, or InvertedBinary
    if (column.values.size() != n) throw SolutionInputError("samples have different lengths.");
    solution.insert_column(column.name, SampleColumn::converted(*column.kind, std::move(column.values), tol));
  }
  // A name given twice in some sample leaves another variable short there.
  for (const StagedColumn& column : columns) {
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
  solution.aggregate();
  return solution;
}

// ---- dicts ----

DictSamplesBuilder::DictSamplesBuilder(const ArcEnv& env, NamedRow first) {
  std::unordered_set<std::string_view> names;
  for (const NamedValue& v : first) names.insert(v.name);
  first_size_ = first.size();
  auto guard = env.read();
  for (const auto& [id, data] : guard->variables()) {
    if (names.count(data.name) == 0) continue;
    const std::optional<SampleKind> kind = sample_kind_of(data.vtype);
    if (!kind) inverted_binary_refused(*guard, data);
    columns_.push_back(Staged{std::string(data.name), *kind, {}});
  }
  for (std::size_t c = 0; c < columns_.size(); ++c) index_.emplace(columns_[c].name, c);
}

void DictSamplesBuilder::add_row(NamedRow row) {
  if (row.size() != first_size_) {
    throw ModelError(ErrorKind::SampleIncorrectLength, length_detail(first_size_, row.size()));
  }
  // Each name once: a name given twice (by name and as a variable) would
  // leave another column without its value.
  std::size_t distinct = 0;
  for (const NamedValue& v : row) {
    auto it = index_.find(v.name);
    if (it == index_.end()) unexpected_variable(std::string(v.name));
    std::vector<double>& values = columns_[it->second].values;
    if (values.size() == rows_ + 1) continue;
    values.push_back(v.value);
    ++distinct;
  }
  if (distinct != first_size_) {
    throw ModelError(ErrorKind::SampleIncorrectLength, length_detail(first_size_, distinct));
  }
  ++rows_;
}

Solution DictSamplesBuilder::finish(SampleExtras extras, std::optional<double> tol) && {
  Solution solution(extras.sense);
  set_counts_and_energies(solution, extras, rows_);
  for (Staged& column : columns_) {
    solution.insert_column(std::move(column.name),
                           SampleColumn::converted(column.kind, std::move(column.values), tol));
  }
  solution.aggregate();
  return solution;
}

// ---- matrices ----

namespace {

// Copies matrix columns into one vector each, in tiles so that reads and
// writes both stay in cache whatever the layout.
void gather_columns(const StridedMatrix& m, std::span<const std::size_t> sources,
                    std::vector<std::vector<double>>& out) {
  constexpr std::size_t kTile = 64;
  out.assign(sources.size(), std::vector<double>(m.rows));
  auto at = [&](std::size_t r, std::size_t c) {
    double v;
    std::memcpy(&v,
                m.data + static_cast<std::ptrdiff_t>(r) * m.row_stride +
                    static_cast<std::ptrdiff_t>(c) * m.col_stride,
                sizeof v);
    return v;
  };
  if (m.row_stride == static_cast<std::ptrdiff_t>(sizeof(double))) {
    for (std::size_t j = 0; j < sources.size(); ++j) {
      if (m.rows != 0)
        std::memcpy(out[j].data(), m.data + static_cast<std::ptrdiff_t>(sources[j]) * m.col_stride,
                    m.rows * sizeof(double));
    }
    return;
  }
  for (std::size_t r0 = 0; r0 < m.rows; r0 += kTile) {
    const std::size_t r1 = std::min(m.rows, r0 + kTile);
    for (std::size_t j0 = 0; j0 < sources.size(); j0 += kTile) {
      const std::size_t j1 = std::min(sources.size(), j0 + kTile);
      for (std::size_t r = r0; r < r1; ++r) {
        for (std::size_t j = j0; j < j1; ++j) out[j][r] = at(r, sources[j]);
      }
    }
  }
}

}  // namespace

Solution solution_from_matrix(const ArcEnv& env, const StridedMatrix& data,
                              std::optional<std::vector<std::string>> names, SampleExtras extras,
                              std::optional<double> tol) {
  struct Target {
    VarId id;
    std::string name;
    SampleKind kind;
    std::size_t source;  // array column
  };
  std::vector<Target> targets;
  {
    auto guard = env.read();
    if (!names) {
      names.emplace();
      for (const auto& [id, var] : guard->variables()) {
        if (var.vtype != Vtype::InvertedBinary) names->emplace_back(var.name);
      }
    }
    const std::size_t used = std::min(data.cols, names->size());
    std::unordered_set<std::string_view> seen;
    for (std::size_t j = 0; j < used; ++j) {
      const std::string& name = (*names)[j];
      const std::optional<VarId> id = guard->find_by_name(name);
      if (!id) unexpected_variable(name);
      const VarData& var = guard->var_data(*id);
      const std::optional<SampleKind> kind = sample_kind_of(var.vtype);
      if (!kind) inverted_binary_refused(*guard, var);
      if (!seen.insert(name).second)
        throw SolutionInputError("variable '" + name + "' is given more than once.");
      targets.push_back(Target{*id, name, *kind, j});
    }
    // Columns in the environment's order: ascending position in it.
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (environment position, target)
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const auto it = guard->variables().find(targets[t].id);
      order.emplace_back(static_cast<std::size_t>(it - guard->variables().begin()), t);
    }
    std::sort(order.begin(), order.end());
    std::vector<Target> sorted;
    sorted.reserve(targets.size());
    for (const auto& [position, t] : order) sorted.push_back(std::move(targets[t]));
    targets = std::move(sorted);
  }
  std::vector<std::size_t> sources;
  sources.reserve(targets.size());
  for (const Target& t : targets) sources.push_back(t.source);
  std::vector<std::vector<double>> values;
  gather_columns(data, sources, values);

  Solution solution(extras.sense);
  set_counts_and_energies(solution, extras, data.rows);
  for (std::size_t t = 0; t < targets.size(); ++t) {
    solution.insert_column(std::move(targets[t].name),
                           SampleColumn::converted(targets[t].kind, std::move(values[t]), tol));
  }
  solution.aggregate();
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
  std::vector<std::size_t> column_of_position;  // name position -> column
  {
    auto guard = env.read();
    if (!var_order) {
      var_order.emplace();
      for (const auto& [id, var] : guard->variables()) var_order->emplace_back(var.name);
    }
    std::vector<VarId> ids;
    ids.reserve(var_order->size());
    for (const std::string& name : *var_order) ids.push_back(guard->id_by_name(name));
    std::vector<std::size_t> sorted(var_order->size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    column_of_position.assign(var_order->size(), 0);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const std::size_t position = sorted[i];
      if (i > 0 && ids[sorted[i - 1]] == ids[position]) {
        throw ModelError(ErrorKind::Translation,
                         "`var_order` names the variable '" + (*var_order)[position] + "' more than once.");
      }
      const VarData& var = guard->var_data(ids[position]);
      SampleKind kind;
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
    if (bits.size() != width) {
      throw ModelError(ErrorKind::SampleIncorrectLength,
                       "sample at index '" + std::to_string(i) + "' has an unexpected length");
    }
    for (std::size_t k = 0; k < width; ++k) {
      const char c = ltr ? bits[k] : bits[width - 1 - k];
      const std::size_t column = column_of_position[k];
      const bool one = c == '1';
      if (!one && c != '0') throw ModelError(ErrorKind::Translation, "unexpected char in bitstring.");
      const bool binary = columns[column].kind == SampleKind::Binary;
      values[column].push_back(binary ? (one ? 1.0 : 0.0) : (one ? -1.0 : 1.0));
    }
    counts.push_back(data[i].second);
  }
  Solution solution(sense);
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

// ---- equality ----

namespace {

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool same_optional_values(const std::optional<std::vector<double>>& a,
                          const std::optional<std::vector<double>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same_values(*a, *b);
}

bool same_flag_maps(const Solution::FlagMap& a, const Solution::FlagMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, flags] : a) {
    auto it = b.find(name);
    if (it == b.end() || it->second != flags) return false;
  }
  return true;
}

}  // namespace

bool solutions_equal(const Solution& a, const Solution& b) {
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
  if ((a.feasible() ? *a.feasible() : empty) != (b.feasible() ? *b.feasible() : empty)) return false;
  if (!same_flag_maps(a.constraints(), b.constraints()) ||
      !same_flag_maps(a.variable_bounds(), b.variable_bounds())) {
    return false;
  }
  if (a.timing().has_value() != b.timing().has_value()) return false;
  if (a.timing() && !Timing::eq(*a.timing(), *b.timing())) return false;
  return a.sense() == b.sense();
}

}  // namespace qvm
