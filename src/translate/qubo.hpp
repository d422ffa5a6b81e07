// Dense QUBO matrices: a square matrix Q over variables v_0 .. v_(n-1) stands
// for offset + sum_i Q[i][i] v_i + sum_(i<j) (Q[i][j] + Q[j][i]) v_i v_j.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model.hpp"
#include "core/vtype.hpp"
#include "translate/qubo_matrix.hpp"

namespace qvm {

// A read-only view of a matrix of T held elsewhere: element (r, c) is
// data[r * row_stride + c * col_stride] (strides counted in elements, so
// row-major, column-major and strided layouts all read in place).
template <typename T>
struct MatrixView {
  const T* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;

  T at(std::size_t r, std::size_t c) const {
    return data[static_cast<std::ptrdiff_t>(r) * row_stride + static_cast<std::ptrdiff_t>(c) * col_stride];
  }
};

// float64 matrices, or int64 ones whose elements become the nearest float64.
using QuboMatrixView = std::variant<MatrixView<double>, MatrixView<std::int64_t>>;

// The arguments of QUBO to model.
struct QuboInput {
  QuboMatrixView matrix;
  double offset = 0.0;
  // One name per row; nothing gives "x_0", "x_1", ...
  std::optional<std::vector<std::string>> variable_names;
  // Nothing gives "unnamed".
  std::optional<std::string> name;
  Vtype vtype = Vtype::Binary;
};

// Why a matrix of this shape cannot be read ("the QUBO matrix must be
// square, got shape (2, 3)"), or nothing for a square one. The bindings
// raise ValueError with the text.
std::optional<std::string> qubo_shape_error(std::size_t rows, std::size_t cols);

// A new unconstrained minimisation model in a fresh environment with one
// variable of the given type per row (ids follow the rows): the diagonal
// gives the linear terms, each pair above it the sum of its two entries when
// that is unequal to 0.0. Throws ModelError(VariableNames) when the number of
// names differs from the number of rows (before any variable is made),
// VariableNameInvalid / VariableExists for a name, Vtype for the type
// InvertedBinary, and std::bad_alloc when the model does not fit in memory.
// A matrix that is not square is an internal fault: check its shape first.
Model qubo_to_model(const QuboInput& input);

// A model as a dense matrix.
struct QuboMatrix {
  std::string name;
  SymmetricMatrix matrix;  // n * n values
  std::vector<std::string> variable_names;
  std::size_t n = 0;
  double offset = 0.0;
  Vtype vtype = Vtype::Binary;
};

// The matrix of an unconstrained, at most quadratic minimisation model over
// binary or spin variables: one row per variable of the environment, in the
// environment's order; M[i][i] the linear coefficient, M[i][j] = M[j][i]
// half the coefficient of the pair. No variable at all gives the vtype
// Binary. Throws, in this order, ModelNotQuadratic, ModelNotUnconstrained,
// ModelSenseNotMinimize, ModelError(Vtype) for InvertedBinary terms, for
// several types or for a type other than Binary or Spin, and std::bad_alloc
// when the n * n matrix cannot be allocated. The caller holds the model's
// read lock.
QuboMatrix qubo_from_model(const Model& model);

}  // namespace qvm
