/*
 * Tests the conversion between flat BQM arrays and a Model in both directions. bqm_to_model builds
 * one variable per name, sums the linear and quadratic entries into the objective, and uses the
 * offset as its constant. bqm_from_model reads an unconstrained, minimising, linear-or-quadratic
 * model back into BqmData. Refusal cases check the error kind, the exact message, and which check
 * fires first when several inputs are bad at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "translate/array_model.hpp"
#include "model_test_util.hpp"
#include "translate/bqm.hpp"

namespace qvm {
namespace {

using model_test::expect_error;

// Owns the five inputs in the order bqm_to_model reads them: linear values with their variable
// positions, then quadratic values with their row and column positions.
struct Arrays {
  std::vector<double> linears;
  std::vector<std::uint64_t> linear_indices;
  std::vector<double> quads;
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> cols;

  // Wraps the five vectors field by field into BqmArrays. Tests that need a non-contiguous input
  // take this result and clear its contiguous flag.
  BqmArrays view() const { return {{linears}, {linear_indices}, {quads}, {rows}, {cols}}; }
};

const std::vector<std::string> kAB = {"a", "b"};

// Round trip with one pair: a at 0 and b at 1, linear 2 and -1, quadratic 3 on (0, 1) and offset
// 1.5. bqm_from_model gives the same arrays back, with int32 positions.
TEST(BqmToModel, ArraysGiveTheModelAndBack) {
  const Arrays a{{2.0, -1.0}, {0, 1}, {3.0}, {0}, {1}};
  const Model m = bqm_to_model(kAB, Vtype::Binary, 1.5, a.view(), std::nullopt);
  EXPECT_EQ(m.name(), "unnamed");
  const Expression& e = m.objective();
  EXPECT_EQ(e.offset(), 1.5);
  EXPECT_EQ(e.get_linear(0), 2.0);
  EXPECT_EQ(e.get_linear(1), -1.0);
  EXPECT_EQ(e.get_quadratic(0, 1), 3.0);
  // Each variable gets the default bounds of the vtype passed in.
  EXPECT_EQ(m.env().get_variable("b").bounds(), Bounds::defaults(Vtype::Binary));

  const BqmData d = bqm_from_model(m);
  EXPECT_EQ(d.offset, 1.5);
  EXPECT_EQ(d.linear, (std::vector<double>{2.0, -1.0}));
  EXPECT_EQ(d.quad_values, (std::vector<double>{3.0}));
  EXPECT_EQ(d.quad_rows, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(d.quad_cols, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(d.vtype, Vtype::Binary);
  EXPECT_EQ(d.names, kAB);
}

// Linear: position 2 gets 1.0 + 2.5 = 3.5, and position 1 gets 0.0, which stores no term, so one
// term remains. Quadratic: (0,1) = 1 and (1,0) = 2 meet on one pair, giving 3. (1,2) = 0 adds no
// pair, and (2,0) = 4 gives the pair (0,2), so two pairs remain.
TEST(BqmToModel, EntriesForOneTermAddUpAndZerosAddNothing) {
  const std::vector<std::string> names = {"a", "b", "c"};
  const Arrays a{{1.0, 0.0, 2.5}, {2, 1, 2}, {1.0, 2.0, 0.0, 4.0}, {0, 1, 1, 2}, {1, 0, 2, 0}};
  const Model m = bqm_to_model(names, Vtype::Real, 0.0, a.view(), "m");
  const Expression& e = m.objective();
  EXPECT_EQ(m.name(), "m");
  EXPECT_EQ(e.linear().size(), 1u);
  EXPECT_EQ(e.get_linear(2), 3.5);
  EXPECT_EQ(e.quadratic()->num_pairs(), 2u);
  EXPECT_EQ(e.get_quadratic(0, 1), 3.0);
  EXPECT_EQ(e.get_quadratic(0, 2), 4.0);
}

// The pair (0,0) appears twice, so its total is 2 + 3 = 5. For Binary, x*x = x, so 5 becomes
// linear. For Spin, s*s = 1, so 5 joins the offset: 1 + 5 = 6. For Integer, it stays the quadratic
// term (0,0).
TEST(BqmToModel, VariableTimesItselfFollowsTheProductRules) {
  const Arrays a{{}, {}, {2.0, 3.0}, {0, 0}, {0, 0}};
  // The names argument views only the first name, a.
  const Model binary = bqm_to_model({kAB.data(), 1}, Vtype::Binary, 1.0, a.view(), std::nullopt);
  EXPECT_EQ(binary.objective().get_linear(0), 5.0);
  EXPECT_EQ(binary.objective().offset(), 1.0);
  const Model spin = bqm_to_model({kAB.data(), 1}, Vtype::Spin, 1.0, a.view(), std::nullopt);
  EXPECT_TRUE(spin.objective().linear().empty());
  EXPECT_EQ(spin.objective().offset(), 6.0);
  const Model integer = bqm_to_model({kAB.data(), 1}, Vtype::Integer, 1.0, a.view(), std::nullopt);
  EXPECT_EQ(integer.objective().get_quadratic(0, 0), 5.0);
}

TEST(BqmToModel, EmptyArraysGiveTheOffsetAlone) {
  // With no names and no entries, only the offset is left in the objective.
  const Model m = bqm_to_model({}, Vtype::Binary, 2.0, Arrays{}.view(), std::nullopt);
  EXPECT_EQ(m.env().num_variables(), 0u);
  EXPECT_EQ(m.objective().offset(), 2.0);
}

TEST(BqmToModel, Refusals) {
  struct Case {
    std::string label;
    std::vector<std::string> names;
    Vtype vtype;
    Arrays arrays;
    ErrorKind kind;
    std::string message;
  };
  // The row case prints UINT64_MAX in full, so positions are compared unsigned against the
  // variable count. The column case has value 0.0 and is still refused, so positions are checked
  // even for entries that would add nothing.
  const Case cases[] = {
      {"linear index", kAB, Vtype::Binary, {{1.0, 1.0}, {0, 2}, {}, {}, {}}, ErrorKind::IndexOutOfBounds,
       "index out of bounds: linear_indices[1] = 2 is not below the number of variables, 2"},
      {"row", kAB, Vtype::Binary, {{}, {}, {1.0}, {UINT64_MAX}, {0}}, ErrorKind::IndexOutOfBounds,
       "index out of bounds: quads_rows[0] = 18446744073709551615 is not below the number of variables, 2"},
      {"column", kAB, Vtype::Binary, {{}, {}, {0.0}, {0}, {7}}, ErrorKind::IndexOutOfBounds,
       "index out of bounds: quads_cols[0] = 7 is not below the number of variables, 2"},
      {"repeated name", {"a", "a"}, Vtype::Binary, {}, ErrorKind::VariableExists, "variable exists: a"},
      {"invalid name", {"1a"}, Vtype::Binary, {}, ErrorKind::VariableNameInvalid,
       "variable name '1a' invalid: must start with an alphabetic character."},
      {"inverted binary", kAB, Vtype::InvertedBinary, {}, ErrorKind::Vtype,
       "unexpected Vtype: InvertedBinary variables are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The view is taken inside the lambda, from the case's own Arrays.
    expect_error([&] { bqm_to_model(c.names, c.vtype, 0.0, c.arrays.view(), std::nullopt); }, c.kind, c.message);
  }
}

// Layouts and lengths are checked part by part, after the variables: the
// first failure in the order names, linear part, quadratic part is raised.
TEST(BqmToModel, ArrayRefusalsFollowTheBuildingOrder) {
  struct Case {
    std::string label;
    std::vector<std::string> names;
    Arrays arrays;
    // Edits the view after view() builds it, to break a layout that Arrays cannot express.
    std::function<void(BqmArrays&)> spoil;
    std::string message;
  };
  const auto none = [](BqmArrays&) {};
  // Length messages list the lengths in argument order. The last two cases show that the linear
  // part is checked before the quadratic part, and that contiguity is checked before lengths
  // within a part.
  const Case cases[] = {
      {"linear lengths", kAB, {{1, 2, 3}, {0, 1}, {}, {}, {}}, none,
       "linears and linear_indices differ in length: 3 and 2"},
      {"quadratic lengths", kAB, {{}, {}, {1}, {0, 1}, {1, 0}}, none,
       "quads, quads_rows and quads_cols differ in length: 1, 2 and 2"},
      {"strided linears", kAB, {}, [](BqmArrays& a) { a.linears.contiguous = false; },
       "The given array is not contiguous"},
      {"strided quads_cols", kAB, {}, [](BqmArrays& a) { a.quads_cols.contiguous = false; },
       "The given array is not contiguous"},
      // the linear part comes before the quadratic part
      {"linear lengths before strided quads", kAB, {{1}, {}, {}, {}, {}},
       [](BqmArrays& a) { a.quads.contiguous = false; }, "linears and linear_indices differ in length: 1 and 0"},
      // contiguity before lengths and positions
      {"strided indices before lengths", kAB, {{1}, {}, {}, {}, {}},
       [](BqmArrays& a) { a.linear_indices.contiguous = false; }, "The given array is not contiguous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BqmArrays arrays = c.arrays.view();
    c.spoil(arrays);
    try {
      bqm_to_model(c.names, Vtype::Binary, 0.0, arrays, std::nullopt);
      ADD_FAILURE() << "no refusal";
    } catch (const ArrayInputError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The variables come first: a repeated name is reported before a layout.
  BqmArrays strided = Arrays{}.view();
  strided.linears.contiguous = false;
  const std::vector<std::string> repeated = {"a", "a"};
  // Both the names and a layout are bad here, and the repeated name wins.
  expect_error([&] { bqm_to_model(repeated, Vtype::Binary, 0.0, strided, std::nullopt); },
               ErrorKind::VariableExists, "variable exists: a");
  // Positions are checked with their part: a position out of range comes
  // after the names, and a linear one before a quadratic layout.
  Arrays far{{1.0}, {9}, {}, {}, {}};
  BqmArrays far_view = far.view();
  // Linear position 9 is out of range, and the quadratic layout is broken as well; the linear
  // position is reported.
  far_view.quads.contiguous = false;
  expect_error([&] { bqm_to_model(kAB, Vtype::Binary, 0.0, far_view, std::nullopt); }, ErrorKind::IndexOutOfBounds,
               "index out of bounds: linear_indices[0] = 9 is not below the number of variables, 2");
}

// s and t (spin, in that order) and an unused u; objective s - 2t.
Model spin_model() {
  Model m = Model::create_in_fresh_environment(std::nullopt);
  VarRef s = m.env().add_variable("s", Vtype::Spin, LazyBounds::absent());
  VarRef t = m.env().add_variable("t", Vtype::Spin, LazyBounds::absent());
  // u is in the environment but not in the objective, so bqm_from_model leaves it out.
  m.env().add_variable("u", Vtype::Spin, LazyBounds::absent());
  Expression e = s.mul_f64(1.0);
  e.add_assign(t.mul_f64(-2.0));
  m.set_objective(std::move(e));
  return m;
}

// Only variables that appear in the objective become names, in the order s, t. With no constant,
// the offset comes back as +0.0.
TEST(BqmFromModel, NamesAreTheObjectivesVariables) {
  const BqmData d = bqm_from_model(spin_model());
  EXPECT_EQ(d.vtype, Vtype::Spin);
  EXPECT_EQ(d.names, (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(d.linear, (std::vector<double>{1.0, -2.0}));
  EXPECT_TRUE(d.quad_values.empty());
  EXPECT_FALSE(std::signbit(d.offset));

  // A constant of -0.0 is no term: the offset stays +0.0.
  Model negative_zero = spin_model();
  // Copies the objective, changes its offset and sets it back.
  Expression objective = negative_zero.objective();
  objective.set_offset(-0.0);
  negative_zero.set_objective(std::move(objective));
  EXPECT_FALSE(std::signbit(bqm_from_model(negative_zero).offset));
}

// Positions follow first sight: b gets 0 and c gets 1 from the linear part, and a gets 2 from the
// pair. The pair (a, b) is therefore written as row 2 and column 0, and a's linear value is 0.0.
TEST(BqmFromModel, PositionsFollowFirstSightNotIds) {
  // b (id 1) is met in the linear part, a (id 0) only in the pair: the pair
  // gets row position 1 and column position 0; a stored zero linear term
  // still names its variable.
  Model m = Model::create_in_fresh_environment(std::nullopt);
  VarRef a = m.env().add_variable("a", Vtype::Binary, LazyBounds::absent());
  VarRef b = m.env().add_variable("b", Vtype::Binary, LazyBounds::absent());
  VarRef c = m.env().add_variable("c", Vtype::Binary, LazyBounds::absent());
  Expression e(m.env());
  // add_linear takes raw ids, here 1 for b and 2 for c.
  e.add_linear(1, 4.0);
  e.add_linear(2, 1.0);
  // Cancels c's term to 0.0; c still appears in names, at position 1.
  e.add_linear(2, -1.0);
  e.add_assign(a.mul_var(b).into_scaled(-3.0));
  m.set_objective(std::move(e));
  const BqmData d = bqm_from_model(m);
  EXPECT_EQ(d.names, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(d.linear, (std::vector<double>{4.0, 0.0, 0.0}));
  EXPECT_EQ(d.quad_rows, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(d.quad_cols, (std::vector<std::int32_t>{0}));
  (void)c;
}

// Each case edits a spin_model and expects one refusal. A cubic term of zero counts as absent, so
// the constraint is what fails. A constant objective has no variables, and it is refused with the
// same message as mixed vtypes.
TEST(BqmFromModel, Refusals) {
  const model_test::ModelRefusal cases[] = {
      {"cancelling cubic terms count as nothing, constraints still refused",
       [](Model& m) {
         VarRef s = m.env().get_variable("s");
         // Ids 0, 1 and 2 are s, t and u, in the order they were added.
         m.objective_mut().add_higher_order(std::vector<VarId>{0, 1, 2}, 0.0);
         m.constraints_mut().put("c", Constraint::from_parts(s.to_expression(), Comparator::Le, "c", 1.0, false));
       },
       ErrorKind::ModelNotUnconstrained, "the model is not unconstrained"},
      {"non-zero cubic term",
       [](Model& m) { m.objective_mut().add_higher_order(std::vector<VarId>{0, 1, 2}, 1.0); },
       ErrorKind::ModelNotQuadratic, "the model is not linear or quadratic"},
      {"maximisation", [](Model& m) { m.set_sense(Sense::Max); }, ErrorKind::ModelSenseNotMinimize,
       "the model's sense is not Minimize"},
      {"constant objective", [](Model& m) { m.set_objective(Expression::constant(m.env(), 1.0)); }, ErrorKind::Vtype,
       "unexpected Vtype: variables have different vtypes"},
      {"two types",
       [](Model& m) {
         VarRef b = m.env().add_variable("b", Vtype::Binary, LazyBounds::absent());
         m.objective_mut().add_assign(b.mul_f64(1.0));
       },
       ErrorKind::Vtype, "unexpected Vtype: variables have different vtypes"},
      {"inverted binary beside spin",
       [](Model& m) {
         VarRef b = m.env().add_variable("b", Vtype::Binary, LazyBounds::absent());
         // An inverted binary beside spin variables is reported as inverted, not as a mix of
         // vtypes.
         m.objective_mut().add_assign(b.invert().mul_f64(1.0));
       },
       ErrorKind::Vtype, "unexpected Vtype: InvertedBinary variables are not supported"},
      {"integer",
       [](Model& m) {
         VarRef i = m.env().add_variable("i", Vtype::Integer, LazyBounds::absent());
         m.set_objective(i.mul_f64(1.0));
       },
       ErrorKind::Vtype, "unexpected Vtype: vtype is not Vtype.BINARY or Vtype.SPIN"},
      {"removed variable",
       [](Model& m) {
         const VarId t = m.env().get_variable("t").id();
         // t is removed while still in the objective. The message names its id, 1, not its name.
         m.env().write()->remove_variable(t);
       },
       ErrorKind::VariableNotExisting, "variable does not exist: 1"},
  };
  // spin_model is handed over as the builder of the model that each case edits.
  model_test::expect_refusals(cases, spin_model, [](const Model& m) { bqm_from_model(m); });
}

}  // namespace
}  // namespace qvm
