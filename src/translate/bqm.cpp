/*
 * Converts between sparse BQM arrays and a model. bqm_to_model creates the variables first, then
 * gathers the offset, linear and quadratic entries into one standalone Expression, which becomes
 * the objective only at the end. bqm_from_model runs the shared checks and uses the objective's
 * variables as the array order through IdPositions. It folds squared terms back into linear biases
 * or the offset, by type.
 */
#include "translate/bqm.hpp"

#include <new>
#include <utility>

#include "core/expression.hpp"
#include "error/model_error.hpp"
#include "translate/array_model.hpp"

namespace qvm {
namespace {

// Throws ModelError(IndexOutOfBounds) for the first position not below n.
void check_positions(std::span<const std::uint64_t> positions, const char* array, std::size_t n) {
  // Example: n = 3 and positions {0, 3} throw "linear_indices[1] = 3 is not below the number of
  // variables, 3". Every position is checked before any is cast to VarId.
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (positions[k] < n) continue;
    throw ModelError(ErrorKind::IndexOutOfBounds, std::string(array) + "[" + std::to_string(k) + "] = " +
                                                      std::to_string(positions[k]) +
                                                      " is not below the number of variables, " + std::to_string(n));
  }
}

// The linear entries, each added as a term of one variable.
void add_linear_entries(const BqmArrays& a, std::size_t n, Expression& objective) {
  const auto indices = a.linear_indices.contiguous_values();
  const auto linears = a.linears.contiguous_values();
  // Lengths are compared only after both arrays pass the contiguity check, and before any position
  // is checked.
  if (linears.size() != indices.size()) {
    throw ArrayInputError::lengths("linears and linear_indices differ in length: " + std::to_string(linears.size()) +
                                   " and " + std::to_string(indices.size()));
  }
  check_positions(indices, "linear_indices", n);
  std::vector<OneVarTerm> linear;
  linear.reserve(linears.size());
  for (std::size_t k = 0; k < linears.size(); ++k) linear.push_back({static_cast<VarId>(indices[k]), linears[k]});
  objective.add_linear_terms(linear);
}

// The quadratic entries. Pairs of two variables go to the quadratic
// part in one bulk addition; a variable times itself follows the product
// rules of its type (binary: itself, spin: 1, integer and real: its square).
void add_quadratic_entries(const BqmArrays& a, std::size_t n, Vtype vtype, Expression& objective) {
  const auto quads = a.quads.contiguous_values();
  const auto rows = a.quads_rows.contiguous_values();
  const auto cols = a.quads_cols.contiguous_values();
  if (quads.size() != rows.size() || quads.size() != cols.size()) {
    throw ArrayInputError::lengths("quads, quads_rows and quads_cols differ in length: " +
                                   std::to_string(quads.size()) + ", " + std::to_string(rows.size()) + " and " +
                                   std::to_string(cols.size()));
  }
  check_positions(rows, "quads_rows", n);
  check_positions(cols, "quads_cols", n);
  std::vector<PairTerm> pairs;
  pairs.reserve(quads.size());
  std::vector<OneVarTerm> squares_as_linear;
  for (std::size_t k = 0; k < quads.size(); ++k) {
    const double q = quads[k];
    // Both 0.0 and -0.0 compare equal to zero and are dropped; a NaN does not, and it is kept.
    if (q == 0.0) continue;
    const auto r = static_cast<VarId>(rows[k]);
    const auto c = static_cast<VarId>(cols[k]);
    // Example: a binary x with entry (x, x, 3) adds 3x as a linear term. A spin s with (s, s, 3)
    // adds 3 to the offset. An integer or real variable keeps (v, v, q) as a pair, that is, its
    // square.
    if (r != c || vtype == Vtype::Integer || vtype == Vtype::Real) {
      pairs.push_back({r, c, q});
    } else if (vtype == Vtype::Spin) {
      objective.add_offset(q);
    } else {
      squares_as_linear.push_back({r, q});
    }
  }
  objective.add_linear_terms(squares_as_linear);
  objective.add_quadratic_terms(pairs);
}

// Exactly one type, Binary or Spin.
Vtype single_binary_or_spin(const std::vector<Vtype>& vtypes) {
  // An empty list fails here too, with the same text as for several types, as happens when the
  // objective has no variables.
  if (vtypes.size() != 1) throw ModelError(ErrorKind::Vtype, "variables have different vtypes");
  if (vtypes[0] != Vtype::Binary && vtypes[0] != Vtype::Spin) {
    throw ModelError(ErrorKind::Vtype, "vtype is not Vtype.BINARY or Vtype.SPIN");
  }
  return vtypes[0];
}

std::int32_t position_i32(std::size_t p) {
  // The quadratic position arrays hold 32-bit integers, so a position past INT32_MAX is reported
  // as std::bad_alloc.
  if (p > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
  return static_cast<std::int32_t>(p);
}

}  // namespace

Model bqm_to_model(std::span<const std::string> names, Vtype vtype, double offset, const BqmArrays& arrays,
                   std::optional<std::string> name) {
  refuse_inverted_binary_vtype(vtype);
  Model model = Model::create_in_fresh_environment(std::move(name));
  add_array_variables(model.env(), names, vtype);
  Expression objective(model.env());
  objective.add_offset(offset);
  add_linear_entries(arrays, names.size(), objective);
  add_quadratic_entries(arrays, names.size(), vtype, objective);
  model.set_objective(std::move(objective));
  return model;
}

BqmData bqm_from_model(const Model& model) {
  check_unconstrained_quadratic_minimization(model);
  const auto [ids, vtypes] = objective_variables(model);
  BqmData out;
  out.vtype = single_binary_or_spin(vtypes);
  const Expression& objective = model.objective();
  {
    // The read guard is held only for this block, while the names are copied out.
    auto env = objective.env().read();
    out.names.reserve(ids.size());
    for (VarId id : ids) out.names.emplace_back(env->var_data(id).name);
  }
  const IdPositions positions(ids);
  out.linear.assign(ids.size(), 0.0);

  const double constant = objective.offset();
  // -0.0 compares equal to 0.0, so a negative zero offset comes out as +0.0; any other value, NaN
  // included, is kept as is.
  out.offset = constant != 0.0 ? constant : 0.0;
  for (const OneVarTerm& t : objective.linear().terms()) {
    // Zero biases are skipped, so their slots keep the 0.0 from assign.
    if (t.bias != 0.0) out.linear[positions.at(t.idx)] = t.bias;
  }
  if (objective.quadratic()) {
    // num_pairs is an upper bound, since zero coefficients and squares add no entry.
    const std::size_t pairs = objective.quadratic()->num_pairs();
    out.quad_values.reserve(pairs);
    out.quad_rows.reserve(pairs);
    out.quad_cols.reserve(pairs);
    objective.quadratic()->for_each([&](VarId a, VarId b, double c) {
      if (c == 0.0) return;
      const std::size_t pa = positions.at(a);
      if (a == b) {
        // A square of one variable: x * x = x for binary, s * s = 1 for spin.
        if (out.vtype == Vtype::Spin) {
          out.offset += c;
        } else {
          // This uses += because the slot may already hold the variable's linear bias: a binary x
          // with linear 2 and square 3 ends with linear 5.
          out.linear[pa] += c;
        }
        return;
      }
      out.quad_values.push_back(c);
      out.quad_rows.push_back(position_i32(pa));
      // Rows take the pair's first variable a and columns its second b, so each entry keeps the
      // pair's stored orientation.
      out.quad_cols.push_back(position_i32(positions.at(b)));
    });
  }
  return out;
}

}  // namespace qvm
