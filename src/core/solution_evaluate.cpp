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
#include "core/id_slots.hpp"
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
const SampleColumn& column_for(const Solution& solution, std::string_view name, std::size_t rows) {
  const SampleColumn* column = solution.column_by_name(name);
  if (column == nullptr) throw ModelError(ErrorKind::VariableNotExisting, std::string(name));
  if (column->size() != rows) fail_length(rows, column->size());
  return *column;
}

// Dense value slots for the variables the expressions read, numbered in
// order of first use, so that the block buffer holds only those.
class SlotMap {
 public:
  static constexpr std::uint32_t kNone = IdSlots<std::uint32_t>::kNone;

  // For the ids below `id_limit` of an environment of `num_variables`: the
  // table grows with the variables, not with the highest id.
  SlotMap(VarId id_limit, std::size_t num_variables) : id_limit_(id_limit), slot_of_(id_limit, num_variables) {}

  // The slot of an id; an id at or beyond the environment's next id throws
  // ModelError::VariableNotExisting, as Expression::evaluate does for a
  // value vector of that length.
  std::uint32_t slot(VarId id) {
    if (id >= id_limit_) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
    const auto [s, fresh] = slot_of_.find_or_set(id, count_);
    if (fresh) ++count_;
    return s;
  }
  std::uint32_t find(VarId id) const { return slot_of_.find(id); }
  std::uint32_t count() const { return count_; }

 private:
  VarId id_limit_;
  IdSlots<std::uint32_t> slot_of_;
  std::uint32_t count_ = 0;
};

// An expression in the form the block kernel walks: its terms in stored
// order, each id replaced by its slot.
struct QuadraticRow {
  std::uint32_t slot;
  std::uint32_t begin, end;  // into FlatExpression::neighbours
};

struct HigherTerm {
  std::uint32_t begin, end;  // into FlatExpression::factors
  double coefficient;
};

struct FlatExpression {
  double offset = 0.0;
  std::vector<OneVarTerm> linear;
  std::vector<QuadraticRow> rows;
  std::vector<OneVarTerm> neighbours;
  std::vector<HigherTerm> higher;
  std::vector<std::uint32_t> factors;
};

std::uint32_t index32(std::size_t n) {
  if (n > UINT32_MAX) internal_fault("expression too large to evaluate in blocks");
  return static_cast<std::uint32_t>(n);
}

FlatExpression flatten(const Expression& e, SlotMap& slots) {
  FlatExpression flat;
  flat.offset = e.offset();
  const auto linear = e.linear().terms();
  flat.linear.reserve(linear.size());
  for (const OneVarTerm& t : linear) flat.linear.push_back({slots.slot(t.idx), t.bias});
  if (e.quadratic()) {
    const QuadraticRows rows = e.quadratic()->rows();
    flat.rows.reserve(rows.size());
    flat.neighbours.reserve(e.quadratic()->num_pairs());
    for (const TwoVarTerm row : rows) {
      const std::uint32_t begin = index32(flat.neighbours.size());
      const std::uint32_t row_slot = slots.slot(row.idx);
      for (const OneVarTerm& t : row.neighborhood.terms()) flat.neighbours.push_back({slots.slot(t.idx), t.bias});
      flat.rows.push_back({row_slot, begin, index32(flat.neighbours.size())});
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      const std::uint32_t begin = index32(flat.factors.size());
      for (VarId id : key) flat.factors.push_back(slots.slot(id));
      flat.higher.push_back({begin, index32(flat.factors.size()), value});
    }
  }
  return flat;
}

// The sums of one block: values[slot * kLanes + lane].
void evaluate_block(const FlatExpression& e, const double* values, double* sums) {
  double acc[kLanes];
  for (std::size_t b = 0; b < kLanes; ++b) acc[b] = e.offset;
  for (const OneVarTerm& t : e.linear) {
    const double* v = values + std::size_t{t.idx} * kLanes;
    const double c = t.bias;
    for (std::size_t b = 0; b < kLanes; ++b) acc[b] += c * v[b];
  }
  const OneVarTerm* neighbours = e.neighbours.data();
  for (const QuadraticRow& row : e.rows) {
    const double* x = values + std::size_t{row.slot} * kLanes;
    for (const OneVarTerm* t = neighbours + row.begin; t != neighbours + row.end; ++t) {
      const double* y = values + std::size_t{t->idx} * kLanes;
      const double c = t->bias;
      for (std::size_t b = 0; b < kLanes; ++b) acc[b] += (x[b] * y[b]) * c;
    }
  }
  for (const HigherTerm& h : e.higher) {
    double product[kLanes];
    for (std::size_t b = 0; b < kLanes; ++b) product[b] = h.coefficient;
    for (std::uint32_t f = h.begin; f < h.end; ++f) {
      const double* v = values + std::size_t{e.factors[f]} * kLanes;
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
    const std::optional<VarData> data = id ? env.find(*id) : std::nullopt;
    if (!data) throw ModelError(ErrorKind::VariableNotExisting, name);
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
    if (!data.inverse) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
    const std::optional<VarData> partner = env.find(*data.inverse);
    if (!partner) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(*data.inverse));
    entries_.push_back({id, column_for(solution, partner->name, num_rows_).values().data(), true});
  }
}

void SampleValueSource::fill_row(std::size_t row, IdValues& values) const {
  if (row >= num_rows_) {
    throw ModelError(ErrorKind::IndexOutOfBounds, std::to_string(row) + ", is " + std::to_string(num_rows_));
  }
  values.cover(id_limit_, entries_.size());
  // Straight into the vector by id when the values are held so.
  if (const auto by_id = values.by_id()) {
    double* v = by_id->data();
    for (const Entry& e : entries_) {
      const double x = e.column[row];
      v[e.id] = e.inverted ? 1.0 - x : x;
    }
    return;
  }
  for (const Entry& e : entries_) {
    const double x = e.column[row];
    values.set(e.id, e.inverted ? 1.0 - x : x);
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

    // Only the variables the expressions read need values, each in a slot.
    SlotMap slots(plan.values.id_limit(), plan.values.entries().size());
    const FlatExpression objective = flatten(objective_, slots);
    std::vector<FlatExpression> lhs;
    lhs.reserve(constraints_.size());
    for (const auto& [key, constraint] : constraints_) lhs.push_back(flatten(constraint.lhs(), slots));
    struct SlotSource {
      std::uint32_t slot;
      const double* column;
      bool inverted;
    };
    std::vector<SlotSource> sources;
    for (const SampleValueSource::Entry& e : plan.values.entries()) {
      const std::uint32_t slot = slots.find(e.id);
      if (slot != SlotMap::kNone) sources.push_back({slot, e.column, e.inverted});
    }

    objective_values.resize(n);
    for (auto& flags : constraint_flags) flags.resize(n);
    std::vector<double> block(std::size_t{slots.count()} * kLanes, 0.0);
    double sums[kLanes];
    for (std::size_t first = 0; first < n; first += kLanes) {
      const std::size_t lanes = std::min(kLanes, n - first);
      for (const SlotSource& e : sources) {
        double* slot = block.data() + std::size_t{e.slot} * kLanes;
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
      const ColumnValues& values = bc.column->values();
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
