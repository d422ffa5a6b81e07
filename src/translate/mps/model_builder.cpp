// Turns the gathered MPS record into a model.
#include <cmath>
#include <string>

#include "core/constraint.hpp"
#include "core/product_rules.hpp"
#include "error/model_error.hpp"
#include "translate/mps/reader.hpp"
#include "translate/term_buffers.hpp"
#include "translate/variable_builder.hpp"
#include "util/number_format.hpp"

namespace qvm::translate::mps {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

constexpr double kEpsilon = 2.220446049250313e-16;

NewVariable variable_of(const MpsSymbol& s) {
  if (s.binary) {
    if (s.bounds) {
      const Bounds& b = *s.bounds;
      if (b.lower.is_value() && std::fabs(b.lower.value) >= kEpsilon) {
        fail("Invalid lower bound for binary variable '" + std::string(s.name) + "'. Is " +
             float_to_text(b.lower.value) + ", expected 0");
      }
      if (b.upper.is_value() && std::fabs(b.upper.value - 1.0) >= kEpsilon) {
        fail("Invalid upper bound for binary variable '" + std::string(s.name) + "'. Is " +
             float_to_text(b.upper.value) + ", expected 1");
      }
    }
    return NewVariable{s.name, Vtype::Binary, LazyBounds::absent()};
  }
  if (s.integer) {
    if (!s.bounds) return NewVariable{s.name, Vtype::Integer, LazyBounds::absent()};
    const Bounds& b = *s.bounds;
    for (const Bound& side : {b.lower, b.upper}) {
      if (side.is_value() && std::fabs(side.value - std::trunc(side.value)) >= kEpsilon) {
        fail("Invalid bound for integer variable '" + std::string(s.name) + "'. Is " +
             float_to_text(side.value) + ", expected integer");
      }
    }
    if (b.lower == Bound::of(0.0) && b.upper == Bound::of(1.0)) {
      return NewVariable{s.name, Vtype::Binary, LazyBounds::absent()};
    }
    return NewVariable{s.name, Vtype::Integer, LazyBounds::of(b.lower, b.upper)};
  }
  if (!s.bounds) return NewVariable{s.name, Vtype::Real, LazyBounds::absent()};
  return NewVariable{s.name, Vtype::Real, LazyBounds::of(s.bounds->lower, s.bounds->upper)};
}

class Builder {
 public:
  explicit Builder(MpsData& data) : data_(data) {}

  Model run() {
    variables();
    group_entries_by_row();
    const std::uint32_t objective_row = *data_.objective_row;
    Expression objective = Expression::constant(env_, 0.0 - data_.rows[objective_row].rhs);
    add_row_terms(objective_row, objective);
    add_quadratics(data_.quadratic_objective, objective);
    ConstraintCollection constraints;
    constraints.reserve(data_.rows.size());
    for (std::uint32_t r = 0; r < data_.rows.size(); ++r) {
      const MpsRow& row = data_.rows[r];
      if (row.type == MpsRowType::N) continue;
      Expression lhs(env_);
      add_row_terms(r, lhs);
      const auto q = data_.row_quadratics.find(r);
      if (q != data_.row_quadratics.end()) add_quadratics(q->second, lhs);
      const Comparator comparator = row.type == MpsRowType::L   ? Comparator::Le
                                    : row.type == MpsRowType::G ? Comparator::Ge
                                                                : Comparator::Eq;
      constraints.add(Constraint::create(std::move(lhs), comparator, std::string(row.name), row.rhs));
    }
    Model model(data_.model_name ? std::optional<std::string>(std::string(*data_.model_name)) : std::nullopt,
                data_.sense, env_);
    model.set_objective(std::move(objective));
    model.set_constraints(std::move(constraints));
    return model;
  }

 private:
  // Columns in byte order of their names get the ids 0, 1, ...
  void variables() {
    std::vector<std::string_view> names;
    std::vector<std::uint32_t> column_symbols;
    for (std::uint32_t s = 0; s < data_.symbols.size(); ++s) {
      if (!data_.symbols[s].column) continue;
      names.push_back(data_.symbols[s].name);
      column_symbols.push_back(s);
    }
    const std::vector<std::uint32_t> order = byte_order(names);
    std::vector<NewVariable> variables;
    variables.reserve(order.size());
    symbol_ids_.assign(data_.symbols.size(), kNoVariable);
    factors_.reserve(order.size());
    for (std::uint32_t k : order) {
      const std::uint32_t s = column_symbols[k];
      symbol_ids_[s] = static_cast<VarId>(variables.size());
      variables.push_back(variable_of(data_.symbols[s]));
      factors_.push_back(detail::FactorInfo{symbol_ids_[s], variables.back().vtype, false, 0});
    }
    env_ = create_variables(variables);
  }

  // The entries of each row, in file order (a counting sort).
  void group_entries_by_row() {
    row_starts_.assign(data_.rows.size() + 1, 0);
    for (const MpsEntry& e : data_.entries) ++row_starts_[e.row + 1];
    for (std::size_t r = 0; r < data_.rows.size(); ++r) row_starts_[r + 1] += row_starts_[r];
    grouped_.resize(data_.entries.size());
    std::vector<std::uint32_t> fill(row_starts_.begin(), row_starts_.end() - 1);
    for (const MpsEntry& e : data_.entries)
      grouped_[fill[e.row]++] = OneVarTerm{symbol_ids_[e.column], e.value};
    data_.entries = {};
    slot_.assign(factors_.size(), kNoSlot);
  }

  // The row's coefficients; a repeated column keeps its last value.
  void add_row_terms(std::uint32_t row, Expression& e) {
    terms_.clear();
    for (std::size_t k = row_starts_[row]; k < row_starts_[row + 1]; ++k) {
      const OneVarTerm& t = grouped_[k];
      std::uint32_t& slot = slot_[t.idx];
      if (slot == kNoSlot) {
        slot = static_cast<std::uint32_t>(terms_.size());
        terms_.push_back(t);
      } else {
        terms_[slot].bias = t.bias;
      }
    }
    for (const OneVarTerm& t : terms_) slot_[t.idx] = kNoSlot;
    e.add_linear_terms(terms_);
  }

  const detail::FactorInfo& factor(std::uint32_t symbol) const {
    const VarId id = symbol_ids_[symbol];
    if (id == kNoVariable)
      throw ModelError(ErrorKind::VariableNotExisting, std::string(data_.symbols[symbol].name));
    return factors_[id];
  }

  void add_quadratics(const std::vector<MpsQuadEntry>& entries, Expression& e) {
    TermBuffers buffers;
    for (const MpsQuadEntry& q : entries) {
      const detail::FactorInfo pair[2] = {factor(q.first), factor(q.second)};
      buffers.add_product(pair, q.coefficient, e);
    }
    buffers.flush(e);
  }

  static constexpr VarId kNoVariable = UINT32_MAX;
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  MpsData& data_;
  ArcEnv env_;
  std::vector<VarId> symbol_ids_;
  std::vector<detail::FactorInfo> factors_;
  std::vector<std::uint32_t> row_starts_;
  std::vector<OneVarTerm> grouped_;
  std::vector<std::uint32_t> slot_;
  std::vector<OneVarTerm> terms_;
};

}  // namespace

Model mps_build_model(MpsData data) { return Builder(data).run(); }

Model mps_read_model(std::string_view text) { return mps_build_model(mps_parse_lines(text)); }

}  // namespace qvm::translate::mps
