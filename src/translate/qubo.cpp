#include "translate/qubo.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

#include "core/expression.hpp"
#include "core/expression_iter.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "translate/array_model.hpp"

namespace qvm {
namespace {

std::vector<std::string> generated_names(std::size_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back("x_" + std::to_string(i));
  return names;
}

// The diagonal as linear terms and each pair above it as the sum of its two
// entries. Since only the diagonal and those sums are read, swapping the two
// strides changes nothing; the smaller one is made the inner one, so a
// column-major matrix reads like a row-major one.
template <typename T>
void add_matrix_terms(MatrixView<T> m, Expression& objective) {
  if (std::llabs(m.col_stride) > std::llabs(m.row_stride)) std::swap(m.row_stride, m.col_stride);
  const std::size_t n = m.rows;
  std::vector<OneVarTerm> diagonal;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(m.at(i, i));
    if (d != 0.0) diagonal.push_back({static_cast<VarId>(i), d});
  }
  objective.add_linear_terms(diagonal);

  // Pairs arrive row by row in ascending order, so each row is written
  // straight into the quadratic part. Room for every pair above the diagonal
  // takes no more memory than the matrix itself, and pages never written
  // are never touched.
  objective.reserve_quadratic(n, n * (n - (n > 0)) / 2);
  // Q[j][i] for the rows i of one strip, gathered for all j beforehand: a
  // column read one element at a time would touch a new cache line each.
  constexpr std::size_t kStrip = 16;
  std::vector<double> transposed(kStrip * n);
  std::size_t total = 0;
  for (std::size_t i0 = 0; i0 < n; i0 += kStrip) {
    const std::size_t strip = std::min(kStrip, n - i0);
    for (std::size_t j = i0 + 1; j < n; ++j) {
      for (std::size_t b = 0; b < strip; ++b) transposed[b * n + j] = static_cast<double>(m.at(j, i0 + b));
    }
    for (std::size_t b = 0; b < strip; ++b) {
      const std::size_t i = i0 + b;
      const T* row = m.data + static_cast<std::ptrdiff_t>(i) * m.row_stride;
      const double* column = transposed.data() + b * n;
      objective.append_quadratic_row(static_cast<VarId>(i), n - i - 1, [&](OneVarTerm* out) {
        // Zeros (either sign) are skipped, so no stored coefficient is -0.0.
        std::size_t k = 0;
        for (std::size_t j = i + 1; j < n; ++j) {
          const double v = static_cast<double>(row[static_cast<std::ptrdiff_t>(j) * m.col_stride]) + column[j];
          out[k] = OneVarTerm{static_cast<VarId>(j), v};
          k += v != 0.0;
        }
        // The model keeps at most 2^32 - 1 pairs.
        total += k;
        if (total >= UINT32_MAX) throw std::bad_alloc();
        return k;
      });
    }
  }
}

// The one type of the objective's variables (Binary when there is none).
Vtype single_binary_or_spin(const std::vector<Vtype>& vtypes) {
  if (vtypes.empty()) return Vtype::Binary;
  if (vtypes.size() > 1) throw ModelError(ErrorKind::Vtype, "model's variables must be a single vtype");
  if (vtypes[0] != Vtype::Binary && vtypes[0] != Vtype::Spin) {
    throw ModelError(ErrorKind::Vtype, "model's vtype must be binary or spin");
  }
  return vtypes[0];
}

}  // namespace

std::optional<std::string> qubo_shape_error(std::size_t rows, std::size_t cols) {
  if (rows == cols) return std::nullopt;
  return "the QUBO matrix must be square, got shape (" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

Model qubo_to_model(const QuboInput& input) {
  const auto [rows, cols] = std::visit([](const auto& m) { return std::pair(m.rows, m.cols); }, input.matrix);
  if (auto problem = qubo_shape_error(rows, cols)) internal_fault(*problem);
  square_size(rows);
  const std::size_t n = rows;
  if (input.variable_names && input.variable_names->size() != n) {
    throw ModelError(ErrorKind::VariableNames, "number of variable names does not match number of variables: is " +
                                                   std::to_string(input.variable_names->size()) + ", expected " +
                                                   std::to_string(n));
  }
  refuse_inverted_binary_vtype(input.vtype);

  Model model = Model::create_in_fresh_environment(input.name);
  if (input.variable_names) {
    add_array_variables(model.env(), *input.variable_names, input.vtype);
  } else {
    add_array_variables(model.env(), generated_names(n), input.vtype);
  }
  Expression objective = Expression::constant(model.env(), input.offset);
  std::visit([&](const auto& m) { add_matrix_terms(m, objective); }, input.matrix);
  model.set_objective(std::move(objective));
  return model;
}

namespace {

// The rows: every variable of the environment in its order, with its type.
struct Rows {
  std::vector<VarId> ids;
  std::vector<Vtype> vtypes;
};

Rows environment_rows(const ArcEnv& env, std::vector<std::string>& names) {
  Rows rows;
  auto guard = env.read();
  const std::size_t n = guard->num_variables();
  rows.ids.reserve(n);
  rows.vtypes.reserve(n);
  names.reserve(n);
  for (const auto& [id, data] : guard->variables()) {
    rows.ids.push_back(id);
    rows.vtypes.push_back(data.vtype);
    names.emplace_back(data.name);
  }
  return rows;
}

bool has_stored_terms(const Expression& e) {
  return !e.linear().empty() || (e.quadratic() && !e.quadratic()->empty()) ||
         (e.higher_order() && !e.higher_order()->empty());
}

// The one type of the rows the objective uses (stored zero terms count),
// under the rules of the objective's variable walk (InvertedBinary refused).
// When every row has one type the rows used need not be found.
Vtype objective_vtype(const Expression& objective, const Rows& rows, const IdPositions& positions) {
  const std::vector<Vtype>& types = rows.vtypes;
  const bool one_type = std::all_of(types.begin(), types.end(), [&](Vtype t) { return t == types.front(); });
  std::vector<std::uint8_t> used;
  if (!one_type) {
    used.assign(types.size(), 0);
    for_each_stored_id(objective, [&](VarId id) { used[positions.at(id)] = 1; });
  } else if (has_stored_terms(objective)) {
    used.assign(types.size(), 1);
  }
  bool seen[kVtypeCount] = {};
  std::vector<Vtype> vtypes;
  for (std::size_t row = 0; row < used.size(); ++row) {
    if (!used[row]) continue;
    const Vtype vtype = types[row];
    if (vtype == Vtype::InvertedBinary) throw ModelError(ErrorKind::Vtype, kInvertedBinaryUnsupported);
    if (!seen[vtype_code(vtype)]) {
      seen[vtype_code(vtype)] = true;
      vtypes.push_back(vtype);
    }
    if (one_type) break;
  }
  return single_binary_or_spin(vtypes);
}

// A square of one variable: x * x = x for binary, s * s = 1 for spin.
void add_square(QuboMatrix& out, std::size_t p, double c) {
  if (out.vtype == Vtype::Spin) {
    out.offset += c;
  } else {
    out.matrix.upper_row(p)[0] += c;
  }
}

// The entry of a pair of rows, kept above the diagonal: half the pair's
// coefficient. Entries are assigned, not added.
void set_pair(QuboMatrix& out, std::size_t pa, std::size_t pb, double c) {
  if (pa > pb) std::swap(pa, pb);
  out.matrix.upper_row(pa)[pb - pa] = c / 2;
}

// Rows in any order of ids: the matrix starts zeroed and each pair sets its
// entry.
void fill_by_terms(const Expression& objective, const IdPositions& positions, std::span<const double> diagonal,
                   QuboMatrix& out) {
  const std::size_t n = out.n;
  out.matrix = SymmetricMatrix::zeroed(n);
  for (std::size_t p = 0; p < n; ++p) out.matrix.upper_row(p)[0] = diagonal[p];
  if (!objective.quadratic()) return;
  for (const TwoVarTerm& row : objective.quadratic()->rows()) {
    const std::size_t pa = positions.at(row.idx);
    for (const OneVarTerm& t : row.neighborhood) {
      const std::size_t pb = positions.at(t.idx);
      const double c = t.bias;
      if (c == 0.0) continue;
      if (pb == pa) {
        add_square(out, pa, c);
        continue;
      }
      set_pair(out, pa, pb, c);
    }
  }
}

// Rows in ascending id order: a pair's row comes first, so the pairs of a
// row are the entries of its own stored part, and each row is written once,
// in order, while it is in the cache.
void fill_in_row_order(const Expression& objective, const IdPositions& positions, std::span<const double> diagonal,
                       QuboMatrix& out) {
  const std::size_t n = out.n;
  out.matrix = SymmetricMatrix::unfilled(n);
  const QuadraticRows pairs = objective.quadratic() ? objective.quadratic()->rows() : QuadraticRows({}, {}, {});
  // Ids that are the row positions themselves (the common case) need no
  // lookup; any other id is looked up (and refused when it is no row).
  const bool ids_are_rows = n == 0 || positions.find(static_cast<VarId>(n - 1)) == n - 1;
  const auto row_of = [&](VarId id) { return ids_are_rows && id < n ? std::size_t{id} : positions.at(id); };
  std::size_t next_pair_row = 0;
  for (std::size_t p = 0; p < n; ++p) {
    double* row = out.matrix.upper_row(p);
    std::span<const OneVarTerm> terms;
    if (next_pair_row < pairs.size() && row_of(pairs[next_pair_row].idx) == p) {
      terms = pairs[next_pair_row++].neighborhood.terms();
    }
    // Neighbours ascend from the row itself: a square comes first.
    double square = 0.0;
    if (!terms.empty() && row_of(terms.front().idx) == p) {
      square = terms.front().bias;
      terms = terms.subspan(1);
    }
    // A row whose neighbours are every column beyond the diagonal (ids are
    // rows, strictly ascending, the last one a row) is written whole by them,
    // in order: half the coefficient, a zero of either sign leaving +0.0.
    // Whether the last one is a row is asked once they are written, when it
    // is in the cache; a row that is not complete is written again below.
    const bool may_be_complete = ids_are_rows && terms.size() == n - p - 1;
    if (may_be_complete) {
      for (std::size_t k = 0; k < terms.size(); ++k) row[k + 1] = terms[k].bias * 0.5 + 0.0;
    }
    const bool complete = may_be_complete && (terms.empty() || terms.back().idx < n);
    if (!complete) std::fill(row, row + (n - p), 0.0);
    row[0] = diagonal[p];
    if (square != 0.0) add_square(out, p, square);
    if (complete) continue;
    if (ids_are_rows) {
      double* by_column = row - p;  // by_column[q] is entry (p, q)
      for (const OneVarTerm& t : terms) by_column[row_of(t.idx)] = t.bias * 0.5 + 0.0;
      continue;
    }
    for (const OneVarTerm& t : terms) {
      const std::size_t q = row_of(t.idx);
      if (t.bias != 0.0) set_pair(out, p, q, t.bias);
    }
  }
  // A pair row left over has an id that is no row (with no rows, none was
  // looked up yet): refused.
  if (next_pair_row != pairs.size()) positions.at(pairs[next_pair_row].idx);
}

}  // namespace

QuboMatrix qubo_from_model(const Model& model) {
  check_unconstrained_quadratic_minimization(model);
  const Expression& objective = model.objective();
  // Rows are the model environment's variables: terms over another
  // environment's ids would land in the wrong rows.
  check_same_env(objective.env(), model.env());

  QuboMatrix out;
  const Rows rows = environment_rows(model.env(), out.variable_names);
  const IdPositions positions(rows.ids);
  out.vtype = objective_vtype(objective, rows, positions);
  out.name = model.name();
  out.n = rows.ids.size();
  const double offset = objective.offset();
  out.offset = offset != 0.0 ? offset : 0.0;
  // Every stored id is looked up, zero terms included, so that a variable
  // the environment no longer holds is refused.
  std::vector<double> diagonal(out.n, 0.0);
  for (const OneVarTerm& t : objective.linear().terms()) {
    const std::size_t p = positions.at(t.idx);
    if (t.bias != 0.0) diagonal[p] = t.bias;
  }
  if (objective.higher_order()) {
    for (const auto& [key, c] : objective.higher_order()->entries()) {
      for (VarId id : key) positions.at(id);
    }
  }
  // A sparse matrix is better left mostly untouched zero pages.
  const std::size_t stored_pairs = objective.quadratic() ? objective.quadratic()->num_pairs() : 0;
  const bool dense = stored_pairs >= out.n * out.n / 16;
  if (dense && std::is_sorted(rows.ids.begin(), rows.ids.end())) {
    fill_in_row_order(objective, positions, diagonal, out);
  } else {
    fill_by_terms(objective, positions, diagonal, out);
  }
  return out;
}

}  // namespace qvm
