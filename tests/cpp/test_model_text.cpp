/*
 * Checks the exact text that constraint_text, collection_text, model_text, model_repr and
 * model_specs_text produce. A fixture owns one ArcEnv with seven variables and builds a linear
 * helper, two constraints and a demo model on it. Every model therefore shares those variables and
 * the ids fixed by the order in which they are added. The short forms write a product as "2 y",
 * while model_text writes "2 * y", wraps at 80 columns and lists the bounds and types of every
 * variable in the environment, used or not. Removing a variable from the shared environment
 * afterwards makes every printer throw ModelError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint.hpp"
#include "core/constraint_collection.hpp"
#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/model.hpp"
#include "core/model_specs.hpp"
#include "core/var_ref.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "io/constraint_text.hpp"
#include "io/model_specs_text.hpp"
#include "io/model_text.hpp"
#include "text_test_util.hpp"

namespace qvm {
namespace {

// Non-finite values reach the printers unchanged, so the cases below can check how "inf", "-inf"
// and "NaN" are spelled.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using text_test::cat;
using text_test::joined_lines;
using text_test::lines_of;

// The demo model's environment: x, y Binary; n Integer [0, 10];
// r Real [0, inf); z Real unbounded; s Spin; w Real (-inf, 7.5].
class ModelTextTest : public ::testing::Test {
 protected:
  ModelTextTest() {
    // Ids follow the order of these calls: x 0, y 1, n 2, r 3, z 4, s 5, w 6. The model text
    // orders linear terms by these ids.
    x = env.add_variable("x", Vtype::Binary, LazyBounds::absent()).id();
    y = env.add_variable("y", Vtype::Binary, LazyBounds::absent()).id();
    n = env.add_variable("n", Vtype::Integer, LazyBounds::of(Bound::of(0), Bound::of(10))).id();
    // With absent bounds this Real prints as "0 <= r" in the Bounds section, while the absent
    // bounds of x, y and s print no bound line at all.
    r = env.add_variable("r", Vtype::Real, LazyBounds::absent()).id();
    // Both sides unbounded prints as "z unbounded"; w, with only an upper side, prints as "w <=
    // 7.5".
    z = env.add_variable("z", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::unbounded())).id();
    s = env.add_variable("s", Vtype::Spin, LazyBounds::absent()).id();
    w = env.add_variable("w", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(7.5))).id();
  }

  // Each term is added in turn and the offset is set last; the expression belongs to the fixture
  // env.
  Expression linear(std::initializer_list<std::pair<VarId, double>> terms, double offset = 0) {
    Expression e(env);
    for (const auto& [id, c] : terms) e.add_linear(id, c);
    e.set_offset(offset);
    return e;
  }

  // x + y <= 1 and n - 2.5 x >= 0.
  Constraint c1() { return Constraint::create(linear({{x, 1}, {y, 1}}), Comparator::Le, "c1", 1); }
  // Written with n before x, but printed in id order as "-2.5 * x + n".
  Constraint c2() { return Constraint::create(linear({{n, 1}, {x, -2.5}}), Comparator::Ge, "c2", 0); }

  // Constraints are moved in vector order, so the collection keeps the order given, which the
  // expected texts rely on.
  static ConstraintCollection collection_of(std::vector<Constraint> constraints) {
    ConstraintCollection collection;
    for (Constraint& constraint : constraints) collection.add(std::move(constraint));
    return collection;
  }

  // The demo model: 2x - y + n - 3xy + 4 subject to c1 and c2.
  Model demo() {
    // Uses the fixture env, so r, z, s and w appear in the Bounds and type sections even though no
    // expression uses them.
    Model model = Model::create("demo", Sense::Min, env);
    Expression objective = linear({{x, 2}, {y, -1}, {n, 1}}, 4);
    objective.add_quadratic(x, y, -3);
    model.set_objective(std::move(objective));
    model.set_constraints(collection_of({c1(), c2()}));
    return model;
  }

  // Shared by every model and constraint the fixture builds; a variable removed through
  // env.write() is gone for all of them.
  ArcEnv env;
  VarId x, y, n, r, z, s, w;
};

// The short form drops a coefficient of 1, turns -1 into a leading minus, puts a space between
// coefficient and name, and writes an empty left side as 0.
TEST_F(ModelTextTest, ConstraintTexts) {
  Expression product(env);
  product.add_quadratic(x, y, 1);
  product.add_linear(z, 1);
  // Each case pairs the arguments of Constraint::create with the expected constraint_text. A right
  // side of -0 prints as "0", 1e21 prints in full digits, and 3.0 prints without a fraction.
  const struct {
    Expression lhs;
    Comparator comparator;
    double rhs;
    const char* text;
  } cases[] = {
      {linear({{x, 1}, {y, 2}}), Comparator::Le, 5, "x + 2 y <= 5"},
      {linear({{x, 1}, {y, -1}}), Comparator::Eq, -0.0, "x - y == 0"},
      {linear({{x, -1}}), Comparator::Ge, -3.5, "-x >= -3.5"},
      {product, Comparator::Ge, 1, "x y + z >= 1"},
      {linear({}), Comparator::Le, 4, "0 <= 4"},
      {linear({{x, 1}, {y, 2}}), Comparator::Le, 1e21, "x + 2 y <= 1000000000000000000000"},
      {linear({{x, 1}, {y, 2}}), Comparator::Le, 0.25, "x + 2 y <= 0.25"},
      {linear({{x, 1}, {y, 2}}), Comparator::Le, 3.0, "x + 2 y <= 3"},
      // The constant moves to the right-hand side when the constraint is made.
      {linear({{x, 1}}, 3), Comparator::Le, 5, "x <= 2"},
      {linear({{x, 1}}, 3), Comparator::Eq, 3, "x == 0"},
      // An infinite constant leaves NaN (inf - inf) on the left.
      {linear({{x, 2}}, kInf), Comparator::Ge, 1, "2 x + NaN >= -inf"},
      {linear({{x, kNaN}}), Comparator::Le, kNaN, "NaN x <= NaN"},
  };
  for (const auto& c : cases) {
    // Every case uses the name "k", which constraint_text leaves out; only the expression,
    // comparator and right side are printed.
    const Constraint constraint = Constraint::create(c.lhs, c.comparator, "k", c.rhs);
    EXPECT_EQ(constraint_text(constraint), c.text);
  }
}

// An empty collection prints "{}" and one entry fits on a single line. Two or more entries put
// each "key: constraint" on its own indented line with a trailing comma.
TEST_F(ModelTextTest, CollectionTexts) {
  ConstraintCollection collection;
  EXPECT_EQ(collection_text(collection), "{}");
  collection.add(c1());
  EXPECT_EQ(collection_text(collection), "{c1: x + y <= 1}");
  collection.add(Constraint::create(linear({{x, 1}, {y, -1}}), Comparator::Ge, "c2", 0));
  EXPECT_EQ(collection_text(collection), "{\n  c1: x + y <= 1,\n  c2: x - y >= 0,\n}");

  // Generated keys, removal keeping the order, and a key that differs from
  // its constraint's own name (the key is printed).
  collection.remove("c1");
  collection.add(Constraint::create(linear({{n, 1}}), Comparator::Eq, std::nullopt, 3));  // key "c1"
  // Replace keeps c2's key and its place ahead of the newly added c1, so the key c2 is printed
  // rather than "own".
  collection.replace("c2", Constraint::create(linear({{y, 1}}), Comparator::Le, "own", 1));
  EXPECT_EQ(collection_text(collection), "{\n  c2: y <= 1,\n  c1: n == 3,\n}");
}

TEST_F(ModelTextTest, DemoModelTextAndRepr) {
  // Linear terms follow ascending variable ids: x (id 0) before n (id 2), so
  // c2 reads "-2.5 * x + n", not "n - 2.5 * x".
  EXPECT_EQ(model_text(demo()),
            joined_lines({"Model: demo", "Minimize", "  -3 * x * y + 2 * x - y + n + 4", "Subject To",
                          "  c1: x + y <= 1", "  c2: -2.5 * x + n >= 0", "Bounds", "  0 <= n <= 10",
                          "  0 <= r", "  z unbounded", "  w <= 7.5", "Binary", "  x y", "Spin", "  s",
                          "Integer", "  n", "Real", "  r z w"}));

  // model_repr writes the short constraint form (no " * ") and uses the same collection layout:
  // one constraint stays inline, two break onto indented lines.
  Model model = Model::create("demo", Sense::Min, env);
  model.set_objective(linear({{x, 1}, {y, 2}}));
  model.constraints_mut().add(c1());
  EXPECT_EQ(model_repr(model),
            "Model(name=demo, sense=Minimize, objective=x + 2 y, constraints={c1: x + y <= 1})");
  // Changing the sense after creation shows in the next repr as Maximize.
  model.set_sense(Sense::Max);
  model.constraints_mut().add(c2());
  EXPECT_EQ(model_repr(model),
            "Model(name=demo, sense=Maximize, objective=x + 2 y, constraints={\n  c1: x + y <= 1,\n"
            "  c2: -2.5 x + n >= 0,\n})");
}

TEST_F(ModelTextTest, ReplacedConstraintShowsItsOwnNameInTheTextAndItsKeyInTheRepr) {
  // model_text labels the constraint with its own name, "own", while model_repr labels it by its
  // key, c1. Both keep it in c1's place ahead of c2.
  Model model = demo();
  model.constraints_mut().replace("c1", Constraint::create(linear({{y, 1}}), Comparator::Le, "own", 1));
  const std::string text = model_text(model);
  EXPECT_NE(text.find("\n  own: y <= 1\n  c2: "), std::string::npos) << text;
  EXPECT_NE(model_repr(model).find("{\n  c1: y <= 1,\n"), std::string::npos);
}

TEST_F(ModelTextTest, SectionsAndZeros) {
  ArcEnv binary_only;
  // A Binary variable without bounds adds a Binary section but no Bounds line.
  binary_only.add_variable("b", Vtype::Binary, LazyBounds::absent());
  // No constraints, no bounds; an empty objective leaves its indentation.
  EXPECT_EQ(model_text(Model::create("m", Sense::Min, binary_only)), "Model: m\nMinimize\n  \nBinary\n  b");
  // A missing name prints as "unnamed", and an empty environment adds no type section.
  EXPECT_EQ(model_text(Model::create(std::nullopt, Sense::Max, ArcEnv())), "Model: unnamed\nMaximize\n  ");

  Model model = Model::create("m", Sense::Max, env);
  // An objective that holds only an offset prints as the bare constant.
  model.set_objective(linear({}, 5));
  // NaN coefficients are kept and printed as "NaN" in the model text.
  model.constraints_mut().add(Constraint::create(linear({{x, kNaN}, {y, kNaN}}), Comparator::Eq, "c", -0.0));
  const std::string text = model_text(model);
  EXPECT_NE(text.find("Maximize\n  5\n"), std::string::npos) << text;
  // Unlike the constraint text, the model text writes a -0 right-hand side.
  EXPECT_NE(text.find("  c: NaN * x + NaN * y == -0\n"), std::string::npos) << text;
}

TEST_F(ModelTextTest, WrappingIndentsAndLongNames) {
  // A separate env holds 30 Binary variables, so ids 0 to 29 follow the loop and the objective
  // coefficients run from 1 to 30.
  ArcEnv many;
  Expression objective(many);
  Expression lhs(many);
  for (int i = 0; i < 30; ++i) {
    std::string name = "x";
    // Two digits come from i / 10 and i % 10: i = 7 gives "x07" and i = 29 gives "x29", so every
    // name is three bytes.
    name += static_cast<char>('0' + i / 10);
    name += static_cast<char>('0' + i % 10);
    const VarId id = many.add_variable(name, Vtype::Binary, LazyBounds::absent()).id();
    objective.add_linear(id, i + 1);
    lhs.add_linear(id, 1);
  }
  // "Model: " plus 80 bytes makes 87, more than the limit; the length check below therefore starts
  // at the second line.
  const std::string long_name(80, 'm');
  Model model = Model::create(long_name, Sense::Max, many);
  model.set_objective(std::move(objective));
  model.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, "big", 3));
  const std::vector<std::string> lines = lines_of(model_text(model));
  // The leading break of the long first line was trimmed by a later break.
  EXPECT_EQ(lines[0], cat("Model: ", long_name));
  EXPECT_EQ(lines[1], "Maximize");
  // Objective lines wrap before a "+ term" piece, so each continuation line starts at indent 2
  // with "+ "; the coefficient 1 of x00 is dropped.
  EXPECT_EQ(lines[2], "  x00 + 2 * x01 + 3 * x02 + 4 * x03 + 5 * x04 + 6 * x05 + 7 * x06 + 8 * x07");
  EXPECT_EQ(lines[3], "  + 9 * x08 + 10 * x09 + 11 * x10 + 12 * x11 + 13 * x12 + 14 * x13 + 15 * x14");
  std::size_t at = 0;
  while (lines[at] != "Subject To") ++at;
  EXPECT_EQ(lines[at - 1], "  + 30 * x29");
  // The constraint starts at indent 2 with its name as the label.
  EXPECT_EQ(lines[at + 1].substr(0, 14), "  big: x00 + x");
  EXPECT_EQ(lines[at + 2].substr(0, 7), "    + x");  // a constraint continues at indent 4
  while (lines[at] != "Binary") ++at;
  // Binary names fill lines of at most 80 columns. Two spaces, 19 names of 3 bytes and 18
  // separating spaces make 77; adding " x19" would make 81, so x19 opens the next line.
  EXPECT_EQ(lines[at + 1].substr(0, 10), "  x00 x01 ");
  EXPECT_EQ(lines[at + 1].substr(lines[at + 1].size() - 4), " x18");
  EXPECT_EQ(lines[at + 2].substr(0, 5), "  x19");
  // Every line except the over-long model name keeps within 80 columns.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 80u) << lines[i];

  // "Model: " and a name of 73 bytes fill the 80 columns; one byte more
  // breaks before the first piece, and nothing later trims that break.
  for (const auto& [size, lead] : {std::pair<std::size_t, const char*>{73, ""}, {74, "\n"}}) {
    // Each model here has an empty environment, so only the name line can reach the width limit.
    const std::string name(size, 'n');
    EXPECT_EQ(model_text(Model::create(name, Sense::Min, ArcEnv())),
              cat(lead, "Model: ", name, "\nMinimize\n  "))
        << size;
  }
}

TEST_F(ModelTextTest, AVariableThatIsGoneIsRefused) {
  // demo() builds its objective and constraints while n exists; the removal comes after, through
  // the same env the model holds.
  Model model = demo();
  env.write()->remove_variable(n);
  // Each printer refuses instead of printing a variable that is gone. The constraint_text check
  // also covers building c2 after the removal, because EXPECT_THROW wraps the whole expression.
  EXPECT_THROW(model_text(model), ModelError);
  EXPECT_THROW(model_repr(model), ModelError);
  EXPECT_THROW(constraint_text(c2()), ModelError);
  EXPECT_THROW(collection_text(model.constraints()), ModelError);
}

TEST_F(ModelTextTest, SpecsTexts) {
  // A default ModelSpecs leaves every field unset, and each unset field prints as None.
  ModelSpecs required;
  EXPECT_EQ(
      model_specs_text(required),
      "ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, max_constraint_degree=None, "
      "max_num_variables=None)");
  required.sense = Sense::Min;
  // Sets print as names joined by " | " in bit order; the expected text shows bits 0 and 3 printed
  // as Binary and Integer.
  required.vtypes = VtypeSet::from_bits((1u << 0) | (1u << 3));
  required.constraints = CtypeSet::from_bits((1u << 1) | (1u << 3));
  required.max_degree = 2;
  required.max_constraint_degree = 1;
  required.max_num_variables = 10;
  EXPECT_EQ(
      model_specs_text(required),
      "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=Equality | LessEqual, max_degree=2, "
      "max_constraint_degree=1, max_num_variables=10)");
  // A VtypeSet that is set but empty prints as an empty value after "vtype=", unlike the unset
  // field's None.
  required.vtypes = VtypeSet();
  required.constraints = CtypeSet::from_bits(0x1F);
  EXPECT_EQ(
      model_specs_text(required),
      "ModelSpecs(sense=Minimize, vtype=, constraints=Unconstrained | Equality | Inequality | LessEqual | "
      "GreaterEqual, max_degree=2, max_constraint_degree=1, max_num_variables=10)");

  // The demo model's shape: x, y and n in the walk, a quadratic
  // objective and two linear inequalities.
  EXPECT_EQ(model_specs_text(demo().specs()),
            "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=LessEqual | GreaterEqual, "
            "max_degree=2, max_constraint_degree=1, max_num_variables=3)");
}

}  // namespace
}  // namespace qvm
