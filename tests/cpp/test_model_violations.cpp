/*
 * Checks violated_constraints and models_equal_contents on a small model. The fixture's env holds
 * x (Binary, id 0) and y (Integer, id 1), and example() adds three constraints keyed le, eq and
 * ge; each IdValues vector gives x's value and then y's. violated_constraints returns a new
 * ConstraintCollection holding the violated constraints in the model's order.
 * models_equal_contents compares sense, constraints and objective but not the model name.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "core/model_compare.hpp"
#include "core/model_violations.hpp"
#include "model_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;

class ModelViolations : public ::testing::Test {
 protected:
  ArcEnv env;
  // Members are initialized in declaration order, so x gets id 0 and y id 1, the positions the
  // IdValues vectors use.
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Integer, LazyBounds::absent());

  // x + y <= 1 as "le", x - y == 0 as "eq", y >= 2 as "ge".
  Model example() {
    Model m("m", Sense::Min, env);
    Expression sum = x.to_expression();
    sum.add_var_assign(y, 1.0);
    Expression diff = x.to_expression();
    diff.add_var_assign(y, -1.0);
    m.constraints_mut().add(Constraint::create(sum, Comparator::Le, "le", 1.0));
    m.constraints_mut().add(Constraint::create(diff, Comparator::Eq, "eq", 0.0));
    m.constraints_mut().add(Constraint::create(y.to_expression(), Comparator::Ge, "ge", 2.0));
    return m;
  }

  // Lists keys in the collection's iteration order, which the expectations compare against the
  // model's order.
  static std::vector<std::string> keys(const ConstraintCollection& c) {
    std::vector<std::string> out;
    for (const auto& [key, constraint] : c) out.emplace_back(key);
    return out;
  }
};

TEST_F(ModelViolations, ListsTheViolatedConstraintsInModelOrder) {
  const Model m = example();
  struct Case {
    std::vector<double> values;
    std::vector<std::string> violated;
  };
  // Worked case {1, 2}: le has 1 + 2 = 3 > 1, eq has 1 - 2 = -1 != 0, and ge has 2 >= 2. Only le
  // and eq are returned.
  const std::vector<Case> cases = {
      {{0.0, 0.0}, {"ge"}},       {{1.0, 1.0}, {"le", "ge"}}, {{1.0, 2.0}, {"le", "eq"}},
      {{0.0, 2.0}, {"le", "eq"}}, {{1.0, 0.0}, {"eq", "ge"}},
  };
  for (const Case& c : cases) {
    const ConstraintCollection violated = violated_constraints(m, IdValues(c.values), std::nullopt);
    EXPECT_EQ(keys(violated), c.violated);
  }
  // Copies keep the stored constraint, and the tolerance applies.
  const ConstraintCollection near = violated_constraints(m, IdValues({0.0, 1.9999999}), 1e-6);
  EXPECT_EQ(keys(near), (std::vector<std::string>{"le", "eq"}));
  EXPECT_EQ(near.get("le").rhs(), 1.0);

  // Each copy is added with its key as the explicit name: a stored
  // constraint that carries another name (after a replacement) or a
  // generated one comes back named by its key.
  Model replaced = example();
  // No name is given here, so the stored constraint carries a generated name, as the ASSERT below
  // confirms.
  replaced.replace_constraint("ge", Constraint::create(y.to_expression(), Comparator::Ge, std::nullopt, 2.0));
  replaced.replace_constraint("le", Constraint::create(x.add_var(y), Comparator::Le, std::string("b"), 1.0));
  ASSERT_TRUE(replaced.constraints().get("ge").auto_name());
  const ConstraintCollection renamed =
      violated_constraints(replaced, IdValues({1.0, 1.0}), std::nullopt);
  EXPECT_EQ(keys(renamed), (std::vector<std::string>{"le", "ge"}));
  // Every returned copy is named by its key, whether the stored constraint was named "b" or had a
  // generated name.
  for (const auto& [key, constraint] : renamed) {
    EXPECT_EQ(constraint.name(), key);
    EXPECT_FALSE(constraint.auto_name());
  }
}

TEST_F(ModelViolations, ToleranceAndMissingValues) {
  const Model m = example();
  expect_error(
      [&] {
        // 1.0 lies outside [0.0, 1.0), so the call fails with InvalidTolerance and this exact
        // message.
        violated_constraints(m, IdValues({0.0, 0.0}), 1.0);
      },
      ErrorKind::InvalidTolerance, "invalid tolerance: tol must be in [0.0, 1.0).");
  // No constraint: the tolerance is never looked at.
  const Model empty("e", Sense::Min, env);
  EXPECT_TRUE(violated_constraints(empty, IdValues(), std::numeric_limits<double>::quiet_NaN()).empty());
  // The model has two variables but only one value is given; the call throws ModelError.
  EXPECT_THROW(violated_constraints(m, IdValues({0.0}), std::nullopt), ModelError);
}

TEST_F(ModelViolations, ContentEqualityAcrossEnvironments) {
  const Model m = example();
  // A deep clone compares equal by content, and renaming it keeps it equal. A changed sense, a
  // removed constraint, a changed right side or a new objective each make the models differ.
  Model clone = m.deep_clone();
  EXPECT_TRUE(models_equal_contents(m, clone));
  clone.set_name("other");
  EXPECT_TRUE(models_equal_contents(m, clone));
  clone.set_sense(Sense::Max);
  EXPECT_FALSE(models_equal_contents(m, clone));
  Model fewer = m.clone();
  fewer.constraints_mut().remove("eq");
  EXPECT_FALSE(models_equal_contents(m, fewer));
  Model moved = m.clone();
  moved.constraints_mut().find_mut("ge")->set_rhs(3.0);
  EXPECT_FALSE(models_equal_contents(m, moved));
  Model objective = m.clone();
  objective.set_objective(x.to_expression());
  EXPECT_FALSE(models_equal_contents(m, objective));
}

}  // namespace
}  // namespace qvm
