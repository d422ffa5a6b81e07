// Sparse BQM arrays: variable names, one type, an offset, linear biases by
// position and quadratic biases as (value, row position, column position).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "core/vtype.hpp"
#include "translate/array_model.hpp"

namespace qvm {

// The arrays of BQM to model, read in place. Positions count into the
// names; entry k of the linear arrays adds linears[k] times variable
// linear_indices[k], entry k of the quadratic arrays adds quads[k] times the
// product of variables quads_rows[k] and quads_cols[k].
struct BqmArrays {
  ArrayInput<double> linears;
  ArrayInput<std::uint64_t> linear_indices;
  ArrayInput<double> quads;
  ArrayInput<std::uint64_t> quads_rows;
  ArrayInput<std::uint64_t> quads_cols;
};

// A new unconstrained minimisation model in a fresh environment, built in
// this order, the first failure ending the call:
// 1. one variable of the given type per name (its id is its position):
//    ModelError(Vtype) for the type InvertedBinary, VariableNameInvalid /
//    VariableExists for a name;
// 2. the offset;
// 3. the linear entries: linear_indices, then linears, must be contiguous
//    (ArrayInputError::not_contiguous()) and of one length (ArrayInputError
//    "linears and linear_indices differ in length: 3 and 2"); a position
//    not below the number of names throws ModelError(IndexOutOfBounds);
// 4. the quadratic entries, with the same checks of quads, quads_rows and
//    quads_cols.
// Entries for one term add up; a value equal to 0.0 adds nothing; a row
// equal to its column multiplies the variable with itself under the product
// rules of its type.
Model bqm_to_model(std::span<const std::string> names, Vtype vtype, double offset, const BqmArrays& arrays,
                   std::optional<std::string> name);

// A model as BQM arrays.
struct BqmData {
  double offset = 0.0;
  std::vector<double> linear;  // one per name
  std::vector<double> quad_values;
  std::vector<std::int32_t> quad_rows;  // positions of the pair's first variable
  std::vector<std::int32_t> quad_cols;  // positions of its second variable
  Vtype vtype = Vtype::Binary;
  std::vector<std::string> names;  // the objective's variables, first-seen order
};

// The arrays of an unconstrained, at most quadratic minimisation model over
// binary or spin variables. The names are the objective's variables in the
// order of the model's variable walk; each stored pair with a coefficient
// unequal to 0.0 gives one quadratic entry with the coefficient as stored.
// Throws, in this order, ModelNotQuadratic, ModelNotUnconstrained,
// ModelSenseNotMinimize, ModelError(Vtype) for InvertedBinary terms, for
// no type or several types, or for a type other than Binary or Spin;
// VariableNotExisting for a variable its environment no longer holds. The
// caller holds the model's read lock.
BqmData bqm_from_model(const Model& model);

}  // namespace qvm
