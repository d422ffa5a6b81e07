// Evaluating a solution against a model.
//
// Samples are evaluated in blocks of kLanes: the values of a block sit in
// one buffer, variable by variable, kLanes values each, and every term of an
// expression updates the kLanes sums at once. Each lane performs exactly the
// operations of Expression::evaluate in the same order, so the objective
// values are the ones that function gives sample by sample.
#include "core/solution_evaluate.hpp"

#include <algorithm>
#include <cmath>

#include "core/comparator.hpp"
#include "core/expression_iter.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

constexpr std::size_t kLanes = 8;

[[noreturn]] void fail_length(std::size_t expected, std::size_t actual) {
  throw ModelError(ErrorKind::SampleIncorrectLength,
                   "expected " + std::to_string(expected) + ", is " + std::to_string(actual));
}

// The column of a name, holding one value per row.
const SampleColumn& column_for(const Solution& solution, const std::string& name, std::size_t rows) {
  const SampleColumn* column = solution.column_by_name(name);
  if (column == nullptr) throw ModelError(ErrorKind::VariableNotExisting, name);
  if (column->size() != rows) fail_length(rows, column->size());
  return *column;
}

// An expression in the flat form the block kernel walks. Views into the
// expression, valid while it is unchanged.
struct QuadraticRow {
  VarId idx;
  const OneVarTerm* begin;
  const OneVarTerm* end;
};

struct HigherTerm {
  const std::vector<VarId>* ids;
  double coefficient;
};

struct FlatExpression {
  double offset = 0.0;
  std::span<const OneVarTerm> linear;
  std::vector<QuadraticRow> rows;
  std::vector<HigherTerm> higher;
  std::size_t num_terms = 0;
};

// The flat form; every id must lie below id_limit (the value buffer's
// extent), otherwise ModelError::VariableNotExisting, as for
// Expression::evaluate with a value vector of that length.
FlatExpression flatten(const Expression& e, VarId id_limit, std::vector<std::uint8_t>& used) {
  auto mark = [&](VarId id) {
    if (id >= id_limit) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
    used[id] = 1;
  };
  FlatExpression flat;
  flat.offset = e.offset();
  flat.linear = e.linear().terms();
  for (const OneVarTerm& t : flat.linear) mark(t.idx);
  flat.num_terms += flat.linear.size();
  if (e.quadratic()) {
    const QuadraticRows rows = e.quadratic()->rows();
    flat.rows.reserve(rows.size());
    for (const TwoVarTerm row : rows) {
      auto terms = row.neighborhood.terms();
      mark(row.idx);
      for (const OneVarTerm& t : terms) mark(t.idx);
      flat.rows.push_back({row.idx, terms.data(), terms.data() + terms.size()});
      flat.num_terms += terms.size();
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      for (VarId id : key) mark(id);
      flat.higher.push_back({&key, value});
    }
    flat.num_terms += flat.higher.size();
  }
  return flat;
}

// The sums of one block: values[id * kLanes + lane].
void evaluate_block(const FlatExpression& e, const double* values, double* sums) {
  double acc[kLanes];
  for (std::size_t b = 0; b < kLanes; ++b) acc[b] = e.offset;
  for (const OneVarTerm& t : e.linear) {
    const double* v = values + std::size_t{t.idx} * kLanes;
    const double c = t.bias;
    for (std::size_t b = 0; b < kLanes; ++b) acc[b] += c * v[b];
  }
  for (const QuadraticRow& row : e.rows) {
    const double* x = values + std::size_t{row.idx} * kLanes;
    for (const OneVarTerm* t = row.begin; t != row.end; ++t) {
      const double* y = values + std::size_t{t->idx} * kLanes;
      const double c = t->bias;
      for (std::size_t b = 0; b < kLanes; ++b) acc[b] += (x[b] * y[b]) * c;
    }
  }
  for (const HigherTerm& h : e.higher) {
    double product[kLanes];
    for (std::size_t b = 0; b < kLanes; ++b) product[b] = h.coefficient;
    for (VarId id : *h.ids) {
      const double* v = values + std::size_t{id} * kLanes;
      for (std::size_t b = 0; b < kLanes; ++b) product[b] *= v[b];
    }
    for (std::size_t b = 0; b < kLanes; ++b) acc[b] += product[b];
  }
  for (std::size_t b = 0; b < kLanes; ++b) sums[b] = acc[b];
}

// The bound test of one stored value, with the rounding slack and the
// tolerance for finite values.
bool within_bounds(const Bounds& bounds, double x, double tol) {
  const bool finite = std::isfinite(x);
  bool lower = true;
  if (bounds.lower.is_value()) {
    const double l = bounds.lower.value;
    lower = l <= x || (finite && std::isfinite(l) && within_slack(l - x, x, l, tol));
  }
  bool upper = true;
  if (bounds.upper.is_value()) {
    const double u = bounds.upper.value;
    upper = u >= x || (finite && std::isfinite(u) && within_slack(x - u, x, u, tol));
  }
  return lower && upper;
}

// A column of the solution with the bounds of the variable of its name.
struct BoundedColumn {
  const std::string* name;
  const SampleColumn* column;
  Bounds bounds;
};

// Everything the sample loop reads, checked in the order in which the
// per-sample steps would meet the failures (they do not depend on the
// sample): the value sources, the tolerance for the constraints, then per
// column its variable and the tolerance for the bounds.
struct EvaluationPlan {
  SampleValueSource values;
  std::vector<BoundedColumn> columns;
  double tol = kDefaultTolerance;
};

EvaluationPlan plan_evaluation(const Environment& env, const Solution& solution, bool has_constraints,
                               std::optional<double> tol) {
  EvaluationPlan plan{SampleValueSource(env, solution), {}, kDefaultTolerance};
  if (has_constraints) plan.tol = checked_tolerance(tol);
  const std::size_t rows = solution.num_samples();
  plan.columns.reserve(solution.num_columns());
  for (const auto& [name, column] : solution.samples()) {
    const auto id = env.find_by_name(name);
    const VarData* data = id ? env.find(*id) : nullptr;
    if (data == nullptr) throw ModelError(ErrorKind::VariableNotExisting, name);
    if (column.size() != rows) fail_length(rows, column.size());
    if (plan.columns.empty()) plan.tol = checked_tolerance(tol);
    plan.columns.push_back({&name, &column, data->bounds});
  }
  return plan;
}

// Refuses expressions over another environment: their ids would be read as
// the model environment's variables.
void check_model_environment(const Model& model) {
  check_same_env(model.env(), model.objective().env());
  for (const auto& [key, constraint] : model.constraints()) check_same_env(model.env(), constraint.lhs().env());
}

}  // namespace

SampleValueSource::SampleValueSource(const Environment& env, const Solution& solution)
    : id_limit_(env.next_idx()), num_rows_(solution.num_samples()) {
  entries_.reserve(env.num_variables());
  for (const auto& [id, data] : env.variables()) {
    if (data.vtype != Vtype::InvertedBinary) {
      entries_.push_back({id, column_for(solution, data.name, num_rows_).values().data(), false});
      continue;
    }
    if (!data.inverse) internal_fault("inverted binary variable '" + data.name + "' without partner");
    const VarData* partner = env.find(*data.inverse);
    if (partner == nullptr) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(*data.inverse));
    entries_.push_back({id, column_for(solution, partner->name, num_rows_).values().data(), true});
  }
}

void SampleValueSource::fill_row(std::size_t row, std::vector<double>& values) const {
  if (row >= num_rows_) {
    throw ModelError(ErrorKind::IndexOutOfBounds, std::to_string(row) + ", is " + std::to_string(num_rows_));
  }
  if (values.size() < id_limit_) values.resize(id_limit_, 0.0);
  for (const Entry& e : entries_) {
    const double x = e.column[row];
    values[e.id] = e.inverted ? 1.0 - x : x;
  }
}

Solution Model::evaluate(const Solution& solution, std::optional<double> tol) const {
  for (const std::string& name : variable_names()) {
    if (solution.column_by_name(name) == nullptr) {
      throw ModelError(ErrorKind::Evaluation, "variable '" + name + "' is not contained in sample");
    }
  }
  const std::size_t n = solution.num_samples();
  // Every per-sample vector of the result has one entry per sample.
  if (solution.num_rows() != n) fail_length(solution.num_rows(), n);

  std::vector<double> objective_values;
  std::vector<std::uint8_t> feasible(n, 1);
  std::vector<std::vector<bool>> constraint_flags(constraints_.size());
  std::vector<std::vector<bool>> bound_flags(solution.num_columns());
  if (n > 0) {
    check_model_environment(*this);
    auto env = env_.read();
    EvaluationPlan plan = plan_evaluation(*env, solution, !constraints_.empty(), tol);
    const VarId id_limit = plan.values.id_limit();

    // Only the variables the expressions read need values.
    std::vector<std::uint8_t> used(id_limit, 0);
    const FlatExpression objective = flatten(objective_, id_limit, used);
    std::vector<FlatExpression> lhs;
    lhs.reserve(constraints_.size());
    for (const auto& [key, constraint] : constraints_) lhs.push_back(flatten(constraint.lhs(), id_limit, used));
    std::vector<SampleValueSource::Entry> sources;
    for (const SampleValueSource::Entry& e : plan.values.entries()) {
      if (used[e.id]) sources.push_back(e);
    }

    objective_values.resize(n);
    for (auto& flags : constraint_flags) flags.resize(n);
    std::vector<double> block(std::size_t{id_limit} * kLanes, 0.0);
    double sums[kLanes];
    for (std::size_t first = 0; first < n; first += kLanes) {
      const std::size_t lanes = std::min(kLanes, n - first);
      for (const SampleValueSource::Entry& e : sources) {
        double* slot = block.data() + std::size_t{e.id} * kLanes;
        const double* column = e.column + first;
        for (std::size_t b = 0; b < lanes; ++b) slot[b] = e.inverted ? 1.0 - column[b] : column[b];
      }
      evaluate_block(objective, block.data(), sums);
      std::copy(sums, sums + lanes, objective_values.begin() + static_cast<std::ptrdiff_t>(first));
      std::size_t k = 0;
      for (const auto& [key, constraint] : constraints_) {
        evaluate_block(lhs[k], block.data(), sums);
        auto& flags = constraint_flags[k++];
        for (std::size_t b = 0; b < lanes; ++b) {
          const bool ok = comparator_satisfied(constraint.comparator(), sums[b], constraint.rhs(), plan.tol);
          flags[first + b] = ok;
          feasible[first + b] &= ok ? 1 : 0;
        }
      }
    }
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
      const BoundedColumn& bc = plan.columns[c];
      const std::vector<double>& values = bc.column->values();
      auto& flags = bound_flags[c];
      flags.resize(n);
      for (std::size_t s = 0; s < n; ++s) {
        const bool ok = within_bounds(bc.bounds, values[s], plan.tol);
        flags[s] = ok;
        feasible[s] &= ok ? 1 : 0;
      }
    }
  }

  Solution result = solution.clone();
  Solution::FlagMap constraints;
  constraints.reserve(constraints_.size());
  std::size_t k = 0;
  for (const auto& [key, constraint] : constraints_) constraints.emplace(key, std::move(constraint_flags[k++]));
  Solution::FlagMap bounds;
  bounds.reserve(solution.num_columns());
  std::size_t c = 0;
  for (const auto& [name, column] : solution.samples()) bounds.emplace(name, std::move(bound_flags[c++]));
  result.set_obj_values(std::move(objective_values));
  result.set_feasible(Solution::FlagVec(feasible.begin(), feasible.end()));
  result.set_constraints(std::move(constraints));
  result.set_variable_bounds(std::move(bounds));
  return result;
}

}  // namespace qvm
