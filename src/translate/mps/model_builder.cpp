// Turns the gathered MPS record into a model.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "core/constraint.hpp"
#include "core/product_rules.hpp"
#include "error/model_error.hpp"
#include "translate/mps/reader.hpp"
#include "translate/read_poll.hpp"
#include "translate/term_buffers.hpp"
#include "translate/variable_builder.hpp"
#include "util/default_init_allocator.hpp"
#include "util/number_format.hpp"

namespace qvm::translate::mps {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

constexpr double kEpsilon = 2.220446049250313e-16;

NewVariable variable_of(std::string_view name, const MpsSymbol& s, const std::optional<Bounds>& bounds) {
  if (s.binary) {
    if (bounds) {
      const Bounds& b = *bounds;
      if (b.lower.is_value() && std::fabs(b.lower.value) >= kEpsilon) {
        fail("Invalid lower bound for binary variable '" + std::string(name) + "'. Is " +
             float_to_text(b.lower.value) + ", expected 0");
      }
      if (b.upper.is_value() && std::fabs(b.upper.value - 1.0) >= kEpsilon) {
        fail("Invalid upper bound for binary variable '" + std::string(name) + "'. Is " +
             float_to_text(b.upper.value) + ", expected 1");
      }
    }
    return NewVariable{name, Vtype::Binary, LazyBounds::absent()};
  }
  if (s.integer) {
    if (!bounds) return NewVariable{name, Vtype::Integer, LazyBounds::absent()};
    const Bounds& b = *bounds;
    for (const Bound& side : {b.lower, b.upper}) {
      if (side.is_value() && std::fabs(side.value - std::trunc(side.value)) >= kEpsilon) {
        fail("Invalid bound for integer variable '" + std::string(name) + "'. Is " + float_to_text(side.value) +
             ", expected integer");
      }
    }
    if (b.lower == Bound::of(0.0) && b.upper == Bound::of(1.0)) {
      return NewVariable{name, Vtype::Binary, LazyBounds::absent()};
    }
    return NewVariable{name, Vtype::Integer, LazyBounds::of(b.lower, b.upper)};
  }
  if (!bounds) return NewVariable{name, Vtype::Real, LazyBounds::absent()};
  return NewVariable{name, Vtype::Real, LazyBounds::of(bounds->lower, bounds->upper)};
}

class Builder {
 public:
  explicit Builder(MpsData& data) : data_(data) {}

  Model run() {
    const std::uint32_t objective_row = *data_.objective_row;
    variables();
    group_entries_by_row(objective_row);
    Expression objective = Expression::constant(env_, 0.0 - data_.rows[objective_row].rhs);
    add_row_terms(objective_row, objective);
    add_quadratics(data_.quadratic_objective, objective);
    ConstraintCollection constraints;
    constraints.reserve(data_.rows.size());
    for (std::uint32_t r = 0; r < data_.rows.size(); ++r) {
      const MpsRow& row = data_.rows[r];
      if (row.type == MpsRowType::N) continue;
      poll_.add(static_cast<std::int64_t>(row_starts_[r + 1] - row_starts_[r] + 1) * kTermUnits);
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

  // Columns in byte order of their names get the ids 0, 1, ... Each column
  // is checked right before its variable is made, so the first column in
  // that order that fails, by the reader's checks or the core's, gives the
  // error.
  void variables() {
    // All names in byte order (the few met only in BOUNDS or a quadratic
    // section sort along), then the columns among them.
    std::vector<std::uint32_t> order = byte_order(data_.symbol_names);
    std::erase_if(order, [&](std::uint32_t s) { return !data_.symbols[s].column; });
    const auto variable_at = [&](std::size_t k) {
      const std::uint32_t s = order[k];
      return variable_of(data_.symbol_names[s], data_.symbols[s], data_.bounds_of(data_.symbols[s]));
    };
    symbol_ids_.assign(data_.symbols.size(), kNoVariable);
    vtypes_.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) symbol_ids_[order[k]] = static_cast<VarId>(k);
    env_ = create_variables(order.size(), [&](std::size_t k) {
      poll_.add(kVariableUnits);
      NewVariable variable = variable_at(k);
      vtypes_[k] = variable.vtype;
      return variable;
    });
    // What the file said of the names is in the environment now; the names
    // stay only for the quadratic sections' lookups.
    data_.bounds = {};
    data_.symbols = {};
    if (data_.quadratic_objective.empty() && data_.row_quadratics.empty()) data_.symbol_names = {};
  }

  // The entries of each row as terms of their variables in ascending id
  // order, the entries of one id in file order; N rows other than the
  // objective make nothing. A column's entries stand in runs (its lines
  // stand together in COLUMNS), so the runs are put in id order (a counting
  // sort) and their entries then spread over the rows (another). The
  // entries are freed.
  void group_entries_by_row(std::uint32_t objective_row) {
    const BlockList<MpsEntry>& entries = data_.entries;
    std::vector<std::size_t> runs;  // the first entry of each run
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (k == 0 || entries[k].column != entries[k - 1].column) {
        poll_.add(kTermUnits);
        runs.push_back(k);
      }
    }
    const std::size_t num_runs = runs.size();
    runs.push_back(entries.size());
    std::vector<std::size_t> id_starts(vtypes_.size() + 1, 0);
    for (std::size_t r = 0; r < num_runs; ++r) {
      poll_.add(kTermUnits);
      ++id_starts[symbol_ids_[entries[runs[r]].column] + 1];
    }
    for (std::size_t i = 1; i < id_starts.size(); ++i) id_starts[i] += id_starts[i - 1];
    std::vector<std::size_t> runs_by_id(num_runs);
    for (std::size_t r = 0; r < num_runs; ++r) {
      poll_.add(kTermUnits);
      runs_by_id[id_starts[symbol_ids_[entries[runs[r]].column]]++] = r;
    }
    id_starts = {};

    // Whether a row's entries are kept, a byte per row: the test is taken
    // for every entry, and the objective's are many.
    std::vector<std::uint8_t> used(data_.rows.size());
    for (std::size_t r = 0; r < data_.rows.size(); ++r)
      used[r] = data_.rows[r].type != MpsRowType::N || r == objective_row;
    row_starts_.assign(data_.rows.size() + 1, 0);
    entries.for_each([&](const MpsEntry& e) {
      poll_.add(kTextByteUnits);
      row_starts_[e.row + 1] += used[e.row];
    });
    for (std::size_t r = 0; r < data_.rows.size(); ++r) row_starts_[r + 1] += row_starts_[r];
    grouped_.resize(row_starts_.back());
    std::vector<std::size_t> fill(row_starts_.begin(), row_starts_.end() - 1);
    // Runs in id order stand at scattered places when the file lists its
    // columns in another order: the run a few ahead is fetched meanwhile.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < num_runs; ++i) {
      if (i + kAhead < num_runs) __builtin_prefetch(&entries[runs[runs_by_id[i + kAhead]]]);
      const std::size_t r = runs_by_id[i];
      poll_.add(static_cast<std::int64_t>(runs[r + 1] - runs[r]) * kTermUnits);
      const VarId id = symbol_ids_[entries[runs[r]].column];
      for (std::size_t k = runs[r]; k < runs[r + 1]; ++k) {
        const MpsEntry& e = entries[k];
        if (used[e.row]) grouped_[fill[e.row]++] = OneVarTerm{id, e.value};
      }
    }
    data_.entries.clear();
  }

  // The row's coefficients, a repeated column keeping its last value
  // (settled in place: its terms stand together, the last one last).
  void add_row_terms(std::uint32_t row, Expression& e) {
    const std::span<OneVarTerm> terms(grouped_.data() + row_starts_[row], row_starts_[row + 1] - row_starts_[row]);
    std::size_t kept = 0;
    for (const OneVarTerm t : terms) {
      if (kept > 0 && terms[kept - 1].idx == t.idx) {
        terms[kept - 1].bias = t.bias;
      } else {
        terms[kept++] = t;
      }
    }
    e.add_linear_terms(terms.first(kept));
  }

  detail::FactorInfo factor(std::uint32_t symbol) const {
    const VarId id = symbol_ids_[symbol];
    if (id == kNoVariable)
      throw ModelError(ErrorKind::VariableNotExisting, std::string(data_.symbol_names[symbol]));
    return detail::FactorInfo{id, vtypes_[id], false, 0};
  }

  void add_quadratics(const std::vector<MpsQuadEntry>& entries, Expression& e) {
    TermBuffers buffers;
    for (const MpsQuadEntry& q : entries) {
      poll_.add(kTermUnits);
      const detail::FactorInfo pair[2] = {factor(q.first), factor(q.second)};
      buffers.add_product(pair, q.coefficient, e);
    }
    buffers.flush(e);
  }

  static constexpr VarId kNoVariable = UINT32_MAX;

  MpsData& data_;
  ReadPoll poll_;
  ArcEnv env_;
  std::vector<VarId> symbol_ids_;
  std::vector<Vtype> vtypes_;  // by id
  std::vector<std::size_t> row_starts_;
  std::vector<OneVarTerm, DefaultInitAllocator<OneVarTerm>> grouped_;  // written before it is read
};

}  // namespace

Model mps_build_model(MpsData data) { return Builder(data).run(); }

Model mps_read_model(std::string_view text) { return mps_build_model(mps_parse_lines(text)); }

}  // namespace qvm::translate::mps
