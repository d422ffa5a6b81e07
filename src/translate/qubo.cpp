#include "translate/qubo.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

#include "core/expression.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "translate/array_model.hpp"

namespace qvm {
namespace {

// n * n doubles, or std::bad_alloc when no vector can hold that many.
std::size_t square_size(std::size_t n) {
  constexpr auto kMaxDoubles = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double);
  if (n != 0 && n > kMaxDoubles / n) throw std::bad_alloc();
  return n * n;
}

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

  Quadratic& quadratic = objective.ensure_quadratic();
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const T* row = m.data + static_cast<std::ptrdiff_t>(i) * m.row_stride;
    const T* column = m.data + static_cast<std::ptrdiff_t>(i) * m.col_stride;
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto js = static_cast<std::ptrdiff_t>(j);
      const double v = static_cast<double>(row[js * m.col_stride]) + static_cast<double>(column[js * m.row_stride]);
      if (v == 0.0) continue;
      // The model keeps at most 2^32 - 1 pairs.
      if (++pairs >= UINT32_MAX) throw std::bad_alloc();
      quadratic.add(static_cast<VarId>(i), static_cast<VarId>(j), v);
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

QuboMatrix qubo_from_model(const Model& model) {
  check_unconstrained_quadratic_minimization(model);
  const Expression& objective = model.objective();
  // Rows are the model environment's variables: terms over another
  // environment's ids would land in the wrong rows.
  check_same_env(objective.env(), model.env());
  refuse_inverted_binary_terms(model);

  QuboMatrix out;
  out.vtype = single_binary_or_spin(model.vtypes());
  out.name = model.name();
  std::vector<VarId> ids;
  {
    auto env = model.env().read();
    ids.reserve(env->num_variables());
    out.variable_names.reserve(env->num_variables());
    for (const auto& [id, data] : env->variables()) {
      ids.push_back(id);
      out.variable_names.push_back(data.name);
    }
  }
  const std::size_t n = ids.size();
  out.n = n;
  out.matrix.assign(square_size(n), 0.0);
  const IdPositions rows(ids);
  double* m = out.matrix.data();

  const double offset = objective.offset();
  out.offset = offset != 0.0 ? offset : 0.0;
  for (const OneVarTerm& t : objective.linear().terms()) {
    if (t.bias == 0.0) continue;
    const std::size_t p = rows.at(t.idx);
    m[p * n + p] = t.bias;
  }
  if (objective.quadratic()) {
    objective.quadratic()->for_each([&](VarId a, VarId b, double c) {
      if (c == 0.0) return;
      const std::size_t pa = rows.at(a);
      if (a == b) {
        // A square of one variable: x * x = x for binary, s * s = 1 for spin.
        if (out.vtype == Vtype::Spin) {
          out.offset += c;
        } else {
          m[pa * n + pa] += c;
        }
        return;
      }
      const std::size_t pb = rows.at(b);
      m[pa * n + pb] = c / 2;
      m[pb * n + pa] = c / 2;
    });
  }
  return out;
}

}  // namespace qvm
