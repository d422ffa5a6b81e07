/*
 * Tests the two QUBO translations: qubo_to_model turns a square matrix view into a minimising
 * model whose objective takes the diagonal as linear terms and each off-diagonal pair's sum as one
 * quadratic term, and qubo_from_model turns a model back into a SymmetricMatrix with each pair
 * coefficient split in half across both mirrored entries. The small helpers build row-major views,
 * wrap a view in an otherwise default QuboInput, and read a result out as a full row-major vector.
 * Other tests check the refusals on each side, and check that SymmetricMatrix::write_full fills
 * exactly the n * n square at any alignment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/expression_iter.hpp"
#include "core/model.hpp"
#include "error/internal_fault.hpp"
#include "model_test_util.hpp"
#include "translate/qubo.hpp"

namespace qvm {
namespace {

using model_test::expect_error;

// The view's fields are data, rows, columns, row stride and column stride, with strides counted in
// elements, so entry (i, j) is read from values[i * n + j].
MatrixView<double> row_major(const std::vector<double>& values, std::size_t n) {
  return {values.data(), n, n, static_cast<std::ptrdiff_t>(n), 1};
}

// write_full expands the stored triangle into the full square, so the vector has room for all n *
// n entries.
std::vector<double> values_of(const QuboMatrix& q) {
  std::vector<double> values(q.n * q.n);
  q.matrix.write_full(values.data());
  return values;
}

// Only the matrix is set, so every test also covers the defaults for name, offset, variable names
// and vtype.
QuboInput input_of(QuboMatrixView matrix) {
  QuboInput input;
  input.matrix = matrix;
  return input;
}

// x and y (binary, in that order), objective 2x + 3xy - y + 5.
Model example_model() {
  // Variables get ids in the order they are added: x is 0 and y is 1, which fixes their row order
  // in any matrix made from this model.
  Model m = Model::create_in_fresh_environment("example");
  VarRef x = m.env().add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = m.env().add_variable("y", Vtype::Binary, LazyBounds::absent());
  Expression e = x.mul_f64(2.0);
  e.add_assign(x.mul_var(y).into_scaled(3.0));
  e.add_assign(y.mul_f64(-1.0));
  e.add_offset(5.0);
  m.set_objective(std::move(e));
  return m;
}

TEST(QuboToModel, DiagonalIsLinearAndEachPairSumsItsTwoEntries) {
  // Q[0][1] = 3 with Q[1][0] = 1 gives 4; Q[0][2] = -Q[2][0] gives nothing;
  // a zero diagonal entry gives no linear term.
  const std::vector<double> q = {2, 3, 5, 1, 0, 0, -5, 0, -1};
  QuboInput input = input_of(row_major(q, 3));
  input.offset = 1.5;
  const Model m = qubo_to_model(input);
  const Expression& e = m.objective();
  // With no name and no sense given, the model is named "unnamed" and minimises.
  EXPECT_EQ(m.name(), "unnamed");
  EXPECT_EQ(m.sense(), Sense::Min);
  EXPECT_EQ(e.offset(), 1.5);
  ASSERT_EQ(e.linear().size(), 2u);
  EXPECT_EQ(e.get_linear(0), 2.0);
  EXPECT_EQ(e.get_linear(2), -1.0);
  ASSERT_EQ(e.quadratic()->num_pairs(), 1u);
  EXPECT_EQ(e.get_quadratic(0, 1), 4.0);
  // Default names are x_ followed by the row index, and each id equals its row.
  EXPECT_EQ(m.env().get_variable("x_2").id(), 2u);
  EXPECT_EQ(m.env().get_variable("x_0").bounds(), Bounds::defaults(Vtype::Binary));
}

TEST(QuboToModel, LayoutsAndElementTypesGiveTheSameModel) {
  const std::size_t n = 7;
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<std::int64_t> dist(-4, 4);
  std::vector<std::int64_t> ints(n * n);
  for (auto& v : ints) v = dist(rng);
  // f_order holds the same matrix transposed, so a view with row stride 1 and column stride n
  // reads back the logical matrix of c_order.
  std::vector<double> c_order(ints.begin(), ints.end());
  std::vector<double> f_order(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) f_order[j * n + i] = c_order[i * n + j];
  // Every second row and column of a 2n x 2n matrix.
  std::vector<double> big(4 * n * n, 99.0);
  // Only the entries at even row and even column are real; the 99.0 filler would show up in the
  // model if a stride were misapplied.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) big[(2 * i) * (2 * n) + 2 * j] = c_order[i * n + j];

  const auto sn = static_cast<std::ptrdiff_t>(n);
  const Model reference = qubo_to_model(input_of(row_major(c_order, n)));
  // The three views are row-major int64, column-major double and a strided double view with
  // strides 4n and 2. All three must agree with the plain row-major reference.
  const QuboMatrixView views[] = {
      MatrixView<std::int64_t>{ints.data(), n, n, sn, 1},
      MatrixView<double>{f_order.data(), n, n, 1, sn},
      MatrixView<double>{big.data(), n, n, 4 * sn, 2},
  };
  for (const QuboMatrixView& view : views) {
    const Model m = qubo_to_model(input_of(view));
    EXPECT_TRUE(Expression::equal_contents(m.objective(), reference.objective()));
  }
}

TEST(QuboToModel, Int64ElementsBecomeTheNearestDouble) {
  // 2^53 + 1 has no exact double, so the test only requires the same result as a plain static_cast
  // rather than naming a rounded value.
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
  const std::vector<std::int64_t> q = {big, 0, 0, 0};
  const Model m = qubo_to_model(input_of(MatrixView<std::int64_t>{q.data(), 2, 2, 2, 1}));
  EXPECT_EQ(m.objective().get_linear(0), static_cast<double>(big));
}

TEST(QuboToModel, NamesNameAndVtype) {
  const std::vector<double> q = {1, 0, 0, 1};
  QuboInput input = input_of(row_major(q, 2));
  input.variable_names = std::vector<std::string>{"a", "b"};
  input.name = "m";
  // Spin gives every variable the spin default bounds instead of the binary ones.
  input.vtype = Vtype::Spin;
  const Model m = qubo_to_model(input);
  EXPECT_EQ(m.name(), "m");
  // Each variable's id follows its position in variable_names, so b, being second, gets id 1.
  EXPECT_EQ(m.env().get_variable("b").id(), 1u);
  EXPECT_EQ(m.env().get_variable("a").bounds(), Bounds::defaults(Vtype::Spin));
}

TEST(QuboToModel, EmptyMatrixGivesTheOffsetAlone) {
  // A null data pointer is accepted because a 0 x 0 view reads nothing, and an empty names list
  // matches zero variables.
  QuboInput input = input_of(MatrixView<double>{nullptr, 0, 0, 0, 1});
  input.offset = 4.0;
  input.variable_names = std::vector<std::string>{};
  const Model m = qubo_to_model(input);
  EXPECT_EQ(m.env().num_variables(), 0u);
  EXPECT_EQ(m.objective().offset(), 4.0);
}

TEST(QuboToModel, Refusals) {
  const std::vector<double> q = {1, 0, 0, 1};
  struct Case {
    std::vector<std::string> names;
    Vtype vtype;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, Vtype::Binary, ErrorKind::VariableNames,
       "number of variable names does not match number of variables: is 3, expected 2"},
      {{"a", "a"}, Vtype::Binary, ErrorKind::VariableExists, "variable exists: a"},
      {{"a", "~b"}, Vtype::Binary, ErrorKind::VariableNameInvalid,
       "variable name '~b' invalid: must start with an alphabetic character."},
      {{"a", "b"}, Vtype::InvertedBinary, ErrorKind::Vtype,
       "unexpected Vtype: InvertedBinary variables are not supported"},
  };
  // A fresh input is built for each case, so a refusal in one case cannot leak into the next.
  for (const Case& c : cases) {
    QuboInput input = input_of(row_major(q, 2));
    input.variable_names = c.names;
    input.vtype = c.vtype;
    expect_error([&] { qubo_to_model(input); }, c.kind, c.message);
  }
}

TEST(QuboToModel, ShapeMustBeSquare) {
  // The shape check returns a message for a non-square shape and nothing for a square one.
  EXPECT_EQ(qubo_shape_error(2, 3), "the QUBO matrix must be square, got shape (2, 3)");
  EXPECT_FALSE(qubo_shape_error(3, 3));
  const std::vector<double> q(6, 1.0);
  // A non-square view passed straight to qubo_to_model ends in InternalFault, not in a ModelError
  // with an ErrorKind.
  EXPECT_THROW(qubo_to_model(input_of(MatrixView<double>{q.data(), 2, 3, 3, 1})), InternalFault);
}

TEST(QuboToModel, SizeWhoseSquareOverflowsIsBadAlloc) {
  const double one = 1.0;
  // With a 64-bit size_t, (2^40)^2 = 2^80 cannot be represented. Zero strides let the single value
  // stand in for every element, so the only failure left is the allocation of n * n, which must
  // throw bad_alloc instead of wrapping round.
  const std::size_t huge = std::size_t{1} << 40;
  EXPECT_THROW(qubo_to_model(input_of(MatrixView<double>{&one, huge, huge, 0, 0})), std::bad_alloc);
}

TEST(QuboFromModel, MatrixOfAModelAndBack) {
  const Model m = example_model();
  // For 2x + 3xy - y + 5 the diagonal is 2 and -1, and 3 is split into 1.5 on each side. Read
  // back, 1.5 + 1.5 gives the original 3.
  const QuboMatrix q = qubo_from_model(m);
  EXPECT_EQ(q.name, "example");
  EXPECT_EQ(q.n, 2u);
  EXPECT_EQ(values_of(q), (std::vector<double>{2, 1.5, 1.5, -1}));
  EXPECT_EQ(q.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(q.offset, 5.0);
  EXPECT_EQ(q.vtype, Vtype::Binary);

  const std::vector<double> values = values_of(q);
  QuboInput input = input_of(row_major(values, q.n));
  input.offset = q.offset;
  input.variable_names = q.variable_names;
  const Model back = qubo_to_model(input);
  EXPECT_TRUE(Expression::equal_contents(back.objective(), m.objective()));
}

TEST(QuboFromModel, EveryVariableOfTheEnvironmentGetsARow) {
  Model m = Model::create_in_fresh_environment(std::nullopt);
  VarRef s = m.env().add_variable("s", Vtype::Spin, LazyBounds::absent());
  // The unused variable still gets a row and a column of zeros, because rows follow the
  // environment rather than the objective.
  m.env().add_variable("unused", Vtype::Spin, LazyBounds::absent());
  VarRef t = m.env().add_variable("t", Vtype::Spin, LazyBounds::absent());
  Expression e = s.mul_var(t).into_scaled(-2.0);
  m.set_objective(std::move(e));
  const QuboMatrix q = qubo_from_model(m);
  EXPECT_EQ(q.vtype, Vtype::Spin);
  EXPECT_EQ(q.variable_names, (std::vector<std::string>{"s", "unused", "t"}));
  // The coefficient -2 on s*t is split into -1 at (0, 2) and at (2, 0), skipping the middle row.
  EXPECT_EQ(values_of(q), (std::vector<double>{0, 0, -1, 0, 0, 0, -1, 0, 0}));
}

TEST(QuboFromModel, ConstantObjectiveIsBinaryZeroMatrix) {
  Model m = Model::create_in_fresh_environment(std::nullopt);
  // The integer variable appears in no term and does not set the type: the matrix is Binary, 1 x 1
  // and zero.
  m.env().add_variable("a", Vtype::Integer, LazyBounds::absent());
  m.set_objective(Expression::constant(m.env(), 3.0));
  const QuboMatrix q = qubo_from_model(m);
  EXPECT_EQ(q.vtype, Vtype::Binary);
  EXPECT_EQ(q.offset, 3.0);
  EXPECT_EQ(values_of(q), (std::vector<double>{0}));
}

TEST(QuboFromModel, SquareOfAVariableFollowsItsType) {
  // The core multiplies binary and spin variables away; a stored square can
  // still arrive from elsewhere (a decoded blob).
  for (Vtype vtype : {Vtype::Binary, Vtype::Spin}) {
    Model m = Model::create_in_fresh_environment(std::nullopt);
    VarRef a = m.env().add_variable("a", vtype, LazyBounds::absent());
    Expression e = a.mul_f64(1.0);
    e.add_quadratic(0, 0, 2.0);
    m.set_objective(std::move(e));
    const QuboMatrix q = qubo_from_model(m);
    // For a binary a, a^2 = a, so the stored 2 joins the diagonal: 1 + 2 = 3. For a spin a, a^2 =
    // 1, so the 2 moves to the offset and the diagonal stays 1.
    EXPECT_EQ(values_of(q)[0], vtype == Vtype::Binary ? 3.0 : 1.0);
    EXPECT_EQ(q.offset, vtype == Vtype::Binary ? 0.0 : 2.0);
  }
}

// Past one strip of rows, dense and sparse, with ids equal to the rows or
// after a gap: each entry is the linear coefficient or half the pair's.
TEST(QuboFromModel, LargerMatricesHoldEveryCoefficient) {
  for (const bool gap : {false, true}) {
    for (const double density : {1.0, 0.9, 0.01}) {
      SCOPED_TRACE(testing::Message() << (gap ? "gap" : "no gap") << ", density " << density);
      Model m = Model::create_in_fresh_environment(std::nullopt);
      if (gap) {
        // Removing one variable first makes the ids start at 1, so row i then belongs to id i + 1
        // instead of id i.
        const VarRef gone = m.env().add_variable("gone", Vtype::Binary, LazyBounds::absent());
        m.env().write()->remove_variable(gone.id());
      }
      // 150 rows go past one strip of rows in the writer.
      const std::size_t n = 150;
      std::vector<VarId> ids;
      for (std::size_t i = 0; i < n; ++i) {
        std::string name = "v";
        name += std::to_string(i);
        ids.push_back(m.env().add_variable(name, Vtype::Spin, LazyBounds::absent()).id());
      }
      std::mt19937 rng(7);
      std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
      std::bernoulli_distribution present(density);
      Expression e = Expression::constant(m.env(), 0.5);
      std::vector<double> want(n * n, 0.0);
      for (std::size_t i = 0; i < n; ++i) {
        // The diagonal of the expected matrix is the linear coefficient itself, not halved.
        if (present(rng)) e.add_linear(ids[i], want[i * n + i] = coefficient(rng));
        for (std::size_t j = i + 1; j < n; ++j) {
          // The pair (3, 4) is always skipped here so that its only term is the -0.0 added below.
          if (!present(rng) || (i == 3 && j == 4)) continue;
          const double c = coefficient(rng);
          // The ids are passed as (j, i) to check that the order of a pair's ids does not change
          // which entries it fills.
          e.add_quadratic(ids[j], ids[i], c);
          want[i * n + j] = want[j * n + i] = c / 2;
        }
      }
      e.add_quadratic(ids[3], ids[4], -0.0);  // a stored zero stays an entry of 0.0
      m.set_objective(std::move(e));
      const QuboMatrix q = qubo_from_model(m);
      ASSERT_EQ(q.n, n);
      EXPECT_EQ(values_of(q), want);
      // Vector equality cannot tell -0.0 from 0.0, so the sign is checked on its own.
      EXPECT_FALSE(std::signbit(values_of(q)[3 * n + 4]));
      EXPECT_EQ(q.offset, 0.5);
    }
  }
}

// A values buffer with room for n * n doubles starting `shift` doubles past
// a 64-byte boundary, and guards on either side.
struct ShiftedMatrix {
  // This sentinel value marks guard cells; any overwrite by write_full changes it.
  static constexpr double kGuard = -7.0;
  // 32 extra doubles hold the leading guard of at least 8, the alignment padding of up to 7, the
  // shift of up to 7, and at least 10 trailing guards.
  ShiftedMatrix(std::size_t n, std::size_t shift) : n(n), values(n * n + 32, kGuard) {
    const auto address = reinterpret_cast<std::uintptr_t>(values.data());
    // This counts the doubles from data() up to the next 64-byte boundary; for example, an address
    // with remainder 40 gives (64 - 40) % 64 / 8 = 3.
    const std::size_t to_line = (64 - address % 64) % 64 / sizeof(double);
    first = 8 + to_line + shift;
  }
  double* data() { return values.data() + first; }
  // Entries are laid out row-major from first, matching the layout write_full produces.
  double at(std::size_t p, std::size_t q) const { return values[first + p * n + q]; }
  // Nothing written before or after the n * n values.
  bool guards_kept() const {
    const auto kept = [](double v) { return v == kGuard; };
    return std::all_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(first), kept) &&
           std::all_of(values.begin() + static_cast<std::ptrdiff_t>(first + n * n), values.end(), kept);
  }
  std::size_t n;
  std::size_t first;
  std::vector<double> values;
};

// Large matrices, written past the caches in whole cache lines (each row is
// cut at its own line boundaries), for sides that are and are not a multiple
// of a line, starting at every place in a line; and one just below the size
// that streams. The whole matrix is written, and nothing beside it.
TEST(SymmetricMatrix, WritesLargeMatricesAtEveryAlignment) {
  // 1024 and 1032 are multiples of the 8 doubles in a 64-byte line, while 1030 and 1025 are not.
  for (const std::size_t n : {1024, 1032, 1030, 1025, 1000}) {
    std::vector<double> q(n * n);
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
    for (double& v : q) v = coefficient(rng);
    // A round trip through a model stores the symmetrised matrix, which the expected value below
    // rebuilds.
    const QuboMatrix stored = qubo_from_model(qubo_to_model(input_of(row_major(q, n))));
    // The shifts 0 to 7 cover every double position within a 64-byte line.
    for (const std::size_t shift : {0, 1, 2, 3, 4, 5, 6, 7}) {
      SCOPED_TRACE(testing::Message() << "n " << n << ", shift " << shift);
      ShiftedMatrix full(n, shift);
      stored.matrix.write_full(full.data());
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          // The diagonal keeps its value, and each off-diagonal entry is the mean of the two
          // mirrored inputs.
          const double want = i == j ? q[i * n + i] : (q[i * n + j] + q[j * n + i]) / 2;
          // ASSERT stops at the first wrong entry instead of reporting up to a million of them.
          ASSERT_EQ(full.at(i, j), want) << i << ", " << j;
        }
      }
      EXPECT_TRUE(full.guards_kept());
    }
  }
}

// The stored triangle written out in full, for sides around the tile size:
// every entry once, mirrored below the diagonal.
TEST(SymmetricMatrix, WritesEveryEntryAndItsMirror) {
  // The sides lie around multiples of 8, 16, 32 and 64, including 0 and sizes just off each
  // multiple.
  for (const std::size_t n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 42, 63, 64, 65, 100}) {
    SCOPED_TRACE(n);
    SymmetricMatrix m = SymmetricMatrix::unfilled(n);
    for (std::size_t p = 0; p < n; ++p) {
      // upper_row(p) starts at column p, hence the index q - p. The value p * 1000 + q is unique
      // for every cell while n < 1000.
      for (std::size_t q = p; q < n; ++q) m.upper_row(p)[q - p] = static_cast<double>(p * 1000 + q);
    }
    // One extra cell past n * n, still -1, catches any write past the end.
    std::vector<double> full(n * n + 1, -1.0);
    m.write_full(full.data());
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = 0; q < n; ++q) {
        // Below the diagonal, (p, q) must hold the value stored for (q, p).
        ASSERT_EQ(full[p * n + q], static_cast<double>(std::min(p, q) * 1000 + std::max(p, q))) << p << ", " << q;
      }
    }
    EXPECT_EQ(full[n * n], -1.0);  // nothing past the end
    EXPECT_EQ(SymmetricMatrix::zeroed(n).side(), n);
  }
}

TEST(QuboFromModel, Refusals) {
  const model_test::ModelRefusal cases[] = {
      {"cubic term before constraints",
       [](Model& m) {
         VarRef x = m.env().get_variable("x"), y = m.env().get_variable("y");
         VarRef z = m.env().add_variable("z", Vtype::Binary, LazyBounds::absent());
         // Together with the cubic term and the constraint below, the model breaks two rules, and
         // the expected message shows that the degree check is what gets reported.
         m.objective_mut().add_assign(x.mul_var(y).into_scaled(1.0));
         Expression cubic = x.mul_var(y);
         cubic.mul_assign_var(z);
         m.objective_mut().add_assign(cubic);
         m.constraints_mut().put("c", Constraint::from_parts(x.to_expression(), Comparator::Le, "c", 1.0, false));
       },
       ErrorKind::ModelNotQuadratic, "the model is not linear or quadratic"},
      {"constraint",
       [](Model& m) {
         VarRef x = m.env().get_variable("x");
         m.constraints_mut().put("c", Constraint::from_parts(x.to_expression(), Comparator::Le, "c", 1.0, false));
       },
       ErrorKind::ModelNotUnconstrained, "the model is not unconstrained"},
      {"maximisation", [](Model& m) { m.set_sense(Sense::Max); }, ErrorKind::ModelSenseNotMinimize,
       "the model's sense is not Minimize"},
      {"inverted binary",
       [](Model& m) { m.objective_mut().add_assign(m.env().get_variable("x").invert().mul_f64(1.0)); },
       ErrorKind::Vtype, "unexpected Vtype: InvertedBinary variables are not supported"},
      {"two types",
       [](Model& m) {
         VarRef s = m.env().add_variable("s", Vtype::Spin, LazyBounds::absent());
         m.objective_mut().add_assign(s.mul_f64(1.0));
       },
       ErrorKind::Vtype, "unexpected Vtype: model's variables must be a single vtype"},
      {"integer",
       [](Model& m) {
         // The whole example model is replaced, so the objective holds a single integer variable.
         Model fresh = Model::create_in_fresh_environment(std::nullopt);
         VarRef i = fresh.env().add_variable("i", Vtype::Integer, LazyBounds::absent());
         fresh.set_objective(i.mul_f64(1.0));
         m = std::move(fresh);
       },
       ErrorKind::Vtype, "unexpected Vtype: model's vtype must be binary or spin"},
  };
  // Each case changes a fresh example_model, then expects qubo_from_model to fail with the given
  // kind and message.
  model_test::expect_refusals(cases, example_model, [](const Model& m) { qubo_from_model(m); });
}

// A row whose neighbours are as many as the columns beyond the diagonal but
// whose last one the environment no longer holds is refused, not written as
// a complete row.
TEST(QuboFromModel, CompleteLookingRowWithAVariableGoneIsRefused) {
  Model m = Model::create_in_fresh_environment(std::nullopt);
  VarRef a = m.env().add_variable("a", Vtype::Binary, LazyBounds::absent());
  m.env().add_variable("b", Vtype::Binary, LazyBounds::absent());
  VarRef c = m.env().add_variable("c", Vtype::Binary, LazyBounds::absent());
  m.set_objective(a.mul_var(c).into_scaled(2.0));
  // The objective still refers to id 2 after its variable is removed, and the error names that id.
  m.env().write()->remove_variable(c.id());
  expect_error([&] { qubo_from_model(m); }, ErrorKind::VariableNotExisting, "variable does not exist: 2");
}

TEST(QuboFromModel, ObjectiveOfAnotherEnvironmentIsRefused) {
  Model m = example_model();
  Model other = example_model();
  // Assigning through objective_mut skips the environment check in set_objective, leaving it to
  // qubo_from_model.
  m.objective_mut() = other.objective().clone();  // past the checked setter
  EXPECT_THROW(qubo_from_model(m), ModelError);
}

}  // namespace
}  // namespace qvm
