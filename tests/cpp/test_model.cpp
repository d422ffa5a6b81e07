/*
 * Tests Model construction, the specs and variable walk behind variable_names, num_variables and
 * vtypes, shallow and deep copies, substitution one target at a time or many at once, and the rule
 * that edits over another environment are refused before anything is written. The ModelTest
 * fixture gives each test a fresh ArcEnv holding x (Binary), y and z (Integer) and builds the same
 * two-constraint example on demand. Substitution removes variables from that shared environment,
 * so a test that substitutes reads the fixture's `env` afterwards to see what was removed.
 * Expressions are compared by their term maps, and SubstituteManyTest builds the same seeded
 * random model twice so that one-pass and stepwise substitution can be set side by side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/expression_iter.hpp"
#include "core/model.hpp"
#include "core/model_compare.hpp"
#include "model_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;
using model_test::var_name;

// The non-zero terms of an expression by ids, the constant under no ids.
std::map<std::vector<VarId>, double> terms_of(const Expression& e) {
  // A std::map keeps the id lists sorted, so two expressions holding the same terms compare equal
  // whatever order their storage yields them in.
  std::map<std::vector<VarId>, double> out;
  ExpressionTermIter it(e);
  while (auto t = it.next_ids()) out[std::vector<VarId>(t->ids.begin(), t->ids.end())] = t->coefficient;
  return out;
}

// Compares two expressions term by term, with a tolerance of 1e-9 scaled by max(1, |coefficient|):
// a coefficient of 1000 may differ by 1e-6, one of 0.5 only by 1e-9, because one-pass and stepwise
// substitution may sum the same products in a different order.
void expect_same_terms(const Expression& a, const Expression& b) {
  const auto ta = terms_of(a);
  const auto tb = terms_of(b);
  // ASSERT stops the test here, so the paired walk below never steps one iterator past its end.
  ASSERT_EQ(ta.size(), tb.size());
  for (auto ia = ta.begin(), ib = tb.begin(); ia != ta.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_NEAR(ia->second, ib->second, 1e-9 * std::max(1.0, std::fabs(ia->second)));
  }
}

std::vector<std::string> names_of(const std::vector<VarRef>& vars) {
  std::vector<std::string> out;
  for (const VarRef& v : vars) out.push_back(v.name());
  return out;
}

// Takes the expression by value, so the caller's expression keeps its own offset.
Expression plus(Expression e, double offset) {
  e.add_offset(offset);
  return e;
}

// Variables are added in the order x, y, z, so they get ids 0, 1 and 2; later checks on fresh ids
// rest on that.
class ModelTest : public ::testing::Test {
 protected:
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Integer, LazyBounds::absent());
  VarRef z = env.add_variable("z", Vtype::Integer, LazyBounds::absent());

  // Objective x + 2·y·z; constraints x + y <= 3 and z == 1.
  Model example() {
    Model m("m", Sense::Min, env);
    Expression objective = x.to_expression();
    objective.add_assign(y.mul_var(z).into_scaled(2.0));
    m.set_objective(std::move(objective));
    // With no name given, the collection generates one; the tests below read the first two as "c0"
    // and "c1".
    m.constraints_mut().add(Constraint::create(x.add_var(y), Comparator::Le, std::nullopt, 3.0));
    m.constraints_mut().add(Constraint::create(z.to_expression(), Comparator::Eq, std::nullopt, 1.0));
    return m;
  }
};

TEST_F(ModelTest, NewModel) {
  // A missing name becomes "unnamed", while an empty string given explicitly stays empty, as the
  // check below shows.
  const Model m(std::nullopt, Sense::Max, env);
  EXPECT_EQ(m.name(), "unnamed");
  EXPECT_EQ(m.env().id(), env.id());
  EXPECT_EQ(m.objective().env_id(), env.id());
  ModelSpecs expected;
  expected.sense = Sense::Max;
  expected.vtypes = VtypeSet();
  expected.constraints = CtypeSet();
  expected.max_degree = 0;
  expected.max_constraint_degree = 0;
  expected.max_num_variables = 0;
  EXPECT_EQ(m.specs(), expected);
  EXPECT_EQ(Model(std::string(), Sense::Min, env).name(), "");

  // A fresh environment gets a new id, no variables and the Min sense.
  const Model fresh = Model::create_in_fresh_environment(std::string("f"));
  EXPECT_EQ(fresh.sense(), Sense::Min);
  EXPECT_NE(fresh.env().id(), env.id());
  EXPECT_EQ(fresh.env().num_variables(), 0u);
}

TEST_F(ModelTest, SpecsOfTheExample) {
  const Model m = example();
  const ModelSpecs specs = m.specs();
  EXPECT_EQ(specs.sense, Sense::Min);
  // The degree 2 comes from the objective term y·z; every constraint is linear, and all three
  // fixture variables appear, so max_num_variables is 3.
  EXPECT_EQ(specs.vtypes->fmt(), "Binary | Integer");
  EXPECT_EQ(specs.constraints->fmt(), "Equality | LessEqual");
  EXPECT_EQ(specs.max_degree, 2u);
  EXPECT_EQ(specs.max_constraint_degree, 1u);
  EXPECT_EQ(specs.max_num_variables, 3u);
  EXPECT_EQ(names_of(m.variables()), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(m.vtypes(), (std::vector<Vtype>{Vtype::Binary, Vtype::Integer}));
  EXPECT_EQ(m.variable_names(), (std::vector<std::string>{"x", "y", "z"}));
  // next_name and next advance the same walk, one variable per call, and next_name gives nullopt
  // once all three are used.
  ModelVariableIter it(m);
  EXPECT_EQ(it.next_name(), "x");
  EXPECT_EQ(it.next()->id(), y.id());
  EXPECT_EQ(it.next_name(), "z");
  EXPECT_EQ(it.next_name(), std::nullopt);
}

TEST_F(ModelTest, WalkOrderAcrossExpressionsAndInvertedVariables) {
  const VarRef nx = x.invert();
  Model m("m", Sense::Min, env);
  // Only the inverted twin: nothing is counted.
  m.set_objective(nx.to_expression());
  EXPECT_EQ(m.num_variables(), 0u);
  EXPECT_TRUE(m.vtypes().empty());
  EXPECT_EQ(m.specs().vtypes->fmt(), "");

  // z first in a constraint, y in three places, a stored zero term for x.
  Expression objective = nx.to_expression();
  // Adding +1 and then -1 leaves x in the objective with a stored 0.0, and that zero term alone is
  // what brings x into the walk.
  objective.add_linear(x.id(), 1.0);
  objective.add_linear(x.id(), -1.0);  // stays stored with 0.0
  m.set_objective(std::move(objective));
  for (int k = 0; k < 3; ++k) {
    m.constraints_mut().add(Constraint::create(z.add_var(y), Comparator::Le, std::nullopt, 1.0));
  }
  // z is written before y in each constraint, yet the names come out as x, y, z, and y counts once
  // despite appearing in three constraints.
  EXPECT_EQ(m.variable_names(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(m.num_variables(), 3u);
  EXPECT_EQ(m.vtypes(), (std::vector<Vtype>{Vtype::Binary, Vtype::Integer}));
}

TEST_F(ModelTest, CopiesShareOrSeparateTheEnvironment) {
  const Model m = example();
  // clone shares the environment, so a variable added through the copy is seen by the original.
  Model shallow = m.clone();
  EXPECT_EQ(shallow.env().id(), m.env().id());
  shallow.env().add_variable("w", Vtype::Real, LazyBounds::absent());
  EXPECT_TRUE(m.env().contains_name("w"));

  // deep_clone copies the environment's contents under a new id and rebinds the objective and
  // every left-hand side to it.
  Model deep = m.deep_clone();
  EXPECT_NE(deep.env().id(), m.env().id());
  EXPECT_EQ(deep.objective().env_id(), deep.env().id());
  EXPECT_EQ(deep.name(), "m");
  EXPECT_EQ(deep.sense(), Sense::Min);
  ASSERT_EQ(deep.constraints().size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& [key, c] = deep.constraints().at_position(k);
    const auto& [source_key, source] = m.constraints().at_position(k);
    EXPECT_EQ(key, source_key);
    EXPECT_EQ(c.name(), source.name());
    EXPECT_EQ(c.rhs(), source.rhs());
    EXPECT_EQ(c.lhs().env_id(), deep.env().id());
    expect_same_terms(c.lhs(), source.lhs());
  }
  EXPECT_EQ(deep.variable_names(), m.variable_names());
  EXPECT_EQ(names_of(deep.variables()), names_of(m.variables()));
  EXPECT_TRUE(deep.env().equal_contents(m.env()));
  // After the deep copy, additions to its environment and constraints leave the original's
  // untouched.
  deep.env().add_variable("v", Vtype::Real, LazyBounds::absent());
  deep.constraints_mut().add(Constraint::create(deep.env().get_variable("v").to_expression(), Comparator::Ge,
                                                std::string("extra"), 0.0));
  EXPECT_FALSE(m.env().contains_name("v"));
  EXPECT_EQ(m.constraints().size(), 2u);
}

TEST_F(ModelTest, SubstituteRemovesTheTargetUnlessTheReplacementUsesIt) {
  Model m = example();
  // y is removed from the environment itself, so the environment's count drops by one, not only
  // the model's.
  const std::size_t env_before = env.num_variables();
  m.substitute(y, plus(z.to_expression(), 1.0));  // y := z + 1
  EXPECT_EQ(m.num_variables(), 2u);
  EXPECT_EQ(env.num_variables(), env_before - 1);
  EXPECT_FALSE(env.contains_name("y"));
  EXPECT_THROW(y.check_exists(), ModelError);
  // 2·y·z with y := z + 1 over Integer z gives 2·z·z + 2·z.
  EXPECT_EQ(m.objective().get_quadratic(z.id(), z.id()), 2.0);
  EXPECT_EQ(m.objective().get_linear(z.id()), 2.0);
  EXPECT_EQ(m.constraints().get("c0").lhs().get_linear(z.id()), 1.0);
  EXPECT_EQ(m.constraints().get("c0").rhs(), 3.0);  // the offset 1 stays on the left
  // Ids are never reused.
  const VarRef w = env.add_variable("w", Vtype::Real, LazyBounds::absent());
  // x, y and z took ids 0, 1 and 2; with y removed, the next variable still gets 3 and not 1.
  EXPECT_EQ(w.id(), 3u);

  // x := x + 1 keeps x; ~x := 1 - ~x keeps ~x.
  m.substitute(x, plus(x.to_expression(), 1.0));
  EXPECT_TRUE(env.contains_name("x"));
  const VarRef nx = x.invert();
  m.constraints_mut().add(Constraint::create(nx.to_expression(), Comparator::Le, std::string("inv"), 1.0));
  // The constraint inv reads ~x, which becomes -~x + 1 under this replacement, so its coefficient
  // of ~x turns to -1 and ~x stays in the environment.
  m.substitute(nx, plus(nx.mul_f64(-1.0), 1.0));
  EXPECT_TRUE(env.contains_name("~x"));
  EXPECT_EQ(m.constraints().get("inv").lhs().get_linear(nx.id()), -1.0);
}

TEST_F(ModelTest, FailedSubstitutionChangesNothing) {
  Model m = example();
  ArcEnv other;
  const VarRef a = other.add_variable("a", Vtype::Real, LazyBounds::absent());
  expect_error([&] { m.substitute(x, a.to_expression()); }, ErrorKind::DifferentEnvironments,
               "different environments encountered");
  // The refused replacement left the objective's x term and the environment as they were.
  EXPECT_EQ(m.objective().get_linear(x.id()), 1.0);
  EXPECT_TRUE(env.contains_name("x"));

  // A left-hand side over another environment fails after the objective
  // was rewritten; nothing is stored.
  m.constraints_mut().add(Constraint::create(a.to_expression(), Comparator::Le, std::string("foreign"), 1.0));
  // constraints_mut().add stored the foreign constraint above without an error; the substitution
  // then fails on it after rewriting the objective, and the checks below show the objective, c0
  // and x all unchanged.
  expect_error([&] { m.substitute(x, y.to_expression()); }, ErrorKind::DifferentEnvironments,
               "different environments encountered");
  EXPECT_EQ(m.objective().get_linear(x.id()), 1.0);
  EXPECT_EQ(m.constraints().get("c0").lhs().get_linear(x.id()), 1.0);
  EXPECT_TRUE(env.contains_name("x"));
}

// Every edit that stores an objective or constraints checks them all before
// it writes: one value over another environment refuses the whole edit.
TEST_F(ModelTest, EditsRefuseAnotherEnvironmentBeforeWriting) {
  ArcEnv other;
  const VarRef a = other.add_variable("a", Vtype::Binary, LazyBounds::absent());
  // Builds a new constraint over `other` at each call, so every case gets its own copy to move.
  auto foreign = [&] { return Constraint::create(a.to_expression(), Comparator::Ge, std::string("f"), 1.0); };
  auto own = [&](const char* name) {
    return Constraint::create(x.to_expression(), Comparator::Le, std::string(name), 1.0);
  };
  struct Case {
    const char* label;
    std::function<void(Model&)> edit;
  };
  const Case cases[] = {
      {"objective", [&](Model& m) { m.set_objective(a.to_expression()); }},
      {"objective from a variable, with a sense", [&](Model& m) { m.replace_objective(a, Sense::Max); }},
      {"one constraint", [&](Model& m) { m.add_constraint(foreign(), std::string("n")); }},
      {"batch, the foreign one last",
       [&](Model& m) {
         std::vector<NamedConstraint> batch;
         batch.push_back({own("n0"), std::nullopt});
         batch.push_back({foreign(), std::nullopt});
         // The own constraint n0 comes first in this batch, and it must not be stored either,
         // unlike the batch with a duplicate name further down.
         ConstraintList list(std::move(batch));
         m.add_constraints(list);
       }},
      {"replacement", [&](Model& m) { m.replace_constraint("c0", foreign()); }},
      {"collection",
       [&](Model& m) {
         ConstraintCollection coll;
         coll.add(own("n0"));
         coll.add(foreign());
         m.set_constraints(std::move(coll));
       }},
      {"larger collection, the foreign one amid",
       [&](Model& m) {
         ConstraintCollection coll;
         const auto add_own = [&](int k) {
           char name[16];
           std::snprintf(name, sizeof name, "n%d", k);
           coll.add(own(name));
         };
         // Twenty own constraints before the foreign one and five after it show the refusal is not
         // limited to the first entries.
         for (int k = 0; k < 20; ++k) add_own(k);
         coll.add(foreign());
         for (int k = 20; k < 25; ++k) add_own(k);
         m.set_constraints(std::move(coll));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Model m = example();
    // The clone shares the environment, and models_equal_contents then checks that the failed edit
    // left the objective, sense and constraints as they were.
    const Model before = m.clone();
    expect_error([&] { c.edit(m); }, ErrorKind::DifferentEnvironments, "different environments encountered");
    EXPECT_TRUE(models_equal_contents(m, before));
    // The replacement case must not have renamed the constraint stored under c0.
    EXPECT_EQ(m.constraints().get("c0").name(), "c0");
  }

  // Over the model's own environment they write; a batch stops at a
  // refused name and keeps what it added before.
  Model m = example();
  // Given no separate name, add_constraint stores the constraint under its own name and returns
  // that key.
  EXPECT_EQ(m.add_constraint(own("n0")), "n0");
  // Replacing keeps the key c0 while the stored constraint now carries the name r.
  m.replace_constraint("c0", own("r"));
  EXPECT_EQ(m.constraints().get("c0").name(), "r");
  std::vector<NamedConstraint> batch;
  batch.push_back({own("n1"), std::nullopt});
  batch.push_back({own("n2"), std::string("n0")});
  batch.push_back({own("n3"), std::nullopt});
  ConstraintList list(std::move(batch));
  // n1 is stored, n2 asks for the taken name n0 and fails, and n3 is never reached: c0, c1, n0 and
  // n1 make the count of 4.
  expect_error([&] { m.add_constraints(list); }, ErrorKind::DuplicateConstraintName,
               "duplicate constraint name: n0");
  EXPECT_EQ(m.constraints().size(), 4u);
  EXPECT_TRUE(m.constraints().contains("n1") && !m.constraints().contains("n3"));

  // An objective from a variable or a number; a negative zero becomes 0.0.
  m.replace_objective(y, std::nullopt);
  EXPECT_EQ(m.objective().get_linear(y.id()), 1.0);
  EXPECT_EQ(m.sense(), Sense::Min);
  m.replace_objective(-0.0, Sense::Max);
  EXPECT_TRUE(m.objective().is_constant());
  EXPECT_FALSE(std::signbit(m.objective().offset()));
  EXPECT_EQ(m.sense(), Sense::Max);
}

TEST_F(ModelTest, WalkReportsAVariableTheEnvironmentNoLongerHolds) {
  Model m = example();
  // This copy still reads y, which the substitution below removes from the environment;
  // set_constraints then accepts the copy because it belongs to the model's environment.
  ConstraintCollection stale = m.constraints();  // still uses y
  m.substitute(y, z.to_expression());
  m.set_constraints(std::move(stale));
  // Every query that walks the variables meets y's id, which the environment no longer holds, and
  // fails with VariableNotExisting.
  expect_error([&] { (void)m.num_variables(); }, ErrorKind::VariableNotExisting,
               "variable does not exist: " + std::to_string(y.id()));
  EXPECT_THROW((void)m.specs(), ModelError);
  EXPECT_THROW((void)m.vtypes(), ModelError);
}

// A model over Binary, Spin, Integer and Real variables with linear,
// quadratic and higher-order terms, and replacements of the binaries by
// spins (binary-to-spin) and of integers by sums of fresh binaries.
class SubstituteManyTest : public ::testing::Test {
 protected:
  // Types repeat every four indices: v0 Binary, v1 Spin, v2 Integer, v3 Real, and so on up to v11.
  static constexpr int kVars = 12;

  struct Built {
    Model model;
    std::vector<Substitution> substitutions;
  };

  // From `first_id` on, the ids are far above the number of variables (an
  // environment read from a blob may number its variables so).
  static Built build(unsigned seed, VarId first_id = 0) {
    ArcEnv env;
    // Moving the first id shows that the substitution and the walk do not assume ids run from 0.
    if (first_id != 0) env.write()->set_next_idx(first_id);
    std::vector<VarRef> vars;
    const Vtype types[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
    for (int k = 0; k < kVars; ++k) {
      vars.push_back(env.add_variable(var_name(k), types[k % 4], LazyBounds::absent()));
    }
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, kVars - 1);
    std::uniform_real_distribution<double> coef(-2.0, 2.0);
    // Each term is a random variable times a coefficient in [-2, 2), multiplied by t % 3 further
    // picks, so terms 0, 1, 2 are of degree 1, 2, 3 and the cycle repeats; a pick may repeat a
    // variable.
    auto random_expression = [&](int terms) {
      Expression e = Expression::constant(env, coef(rng));
      for (int t = 0; t < terms; ++t) {
        Expression term = vars[static_cast<std::size_t>(pick(rng))].mul_f64(coef(rng));
        const int degree = t % 3;
        for (int d = 0; d < degree; ++d) term.mul_assign_var(vars[static_cast<std::size_t>(pick(rng))]);
        e.add_assign(term);
      }
      return e;
    };
    Model m("r", Sense::Min, env);
    m.set_objective(random_expression(60));
    for (int c = 0; c < 5; ++c) {
      m.constraints_mut().add(Constraint::create(random_expression(12), Comparator::Le, std::nullopt, 1.0));
    }
    std::vector<Substitution> subs;
    for (int k = 0; k < kVars; ++k) {
      const VarRef& v = vars[static_cast<std::size_t>(k)];
      // The binaries v0, v4 and v8 get a spin each, the integers v2, v6 and v10 get two binaries
      // each, v3 alone among the reals is rewritten in terms of itself, and spins and v7 and v11
      // have no substitution.
      if (k % 4 == 0) {  // binary := (s + 1) / 2 with a fresh spin s
        const VarRef s = env.add_variable("s" + std::to_string(k), Vtype::Spin, LazyBounds::absent());
        subs.push_back({v, plus(s.mul_f64(0.5), 0.5)});
      } else if (k % 4 == 2) {  // integer := b0 + 2·b1 + 1
        const VarRef b0 = env.add_variable("b0_" + std::to_string(k), Vtype::Binary, LazyBounds::absent());
        const VarRef b1 = env.add_variable("b1_" + std::to_string(k), Vtype::Binary, LazyBounds::absent());
        Expression r = b0.to_expression();
        r.add_assign(b1.mul_f64(2.0));
        subs.push_back({v, plus(std::move(r), 1.0)});
      } else if (k == 3) {  // a real variable kept by its own replacement
        subs.push_back({v, plus(v.mul_f64(3.0), -1.0)});
      }
    }
    return {std::move(m), std::move(subs)};
  }
};

TEST_F(SubstituteManyTest, OnePassGivesTheStepwiseResult) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    // The same model with its ids from 0 and from far above its size.
    std::vector<std::string> walk_by_first_id[2];
    // The second run starts the ids at four billion, far above the twelve variables plus the ones
    // added for the replacements.
    for (const VarId first_id : {VarId{0}, VarId{4'000'000'000}}) {
      SCOPED_TRACE(seed);
      SCOPED_TRACE(first_id);
      Built a = build(seed, first_id);
      Built b = build(seed, first_id);
      // The walk is recorded before substituting, so the comparison after the loop checks that the
      // id base does not change the order of names.
      walk_by_first_id[first_id == 0 ? 0 : 1] = a.model.variable_names();
      // a takes every substitution in one pass, b takes them one at a time; the checks below
      // demand the same terms, the same environment and the same walk.
      a.model.substitute_many(a.substitutions);
      for (const Substitution& s : b.substitutions) b.model.substitute(s.target, s.replacement);
      expect_same_terms(a.model.objective(), b.model.objective());
      ASSERT_EQ(a.model.constraints().size(), b.model.constraints().size());
      for (std::size_t k = 0; k < a.model.constraints().size(); ++k) {
        expect_same_terms(a.model.constraints().at_position(k).constraint.lhs(),
                          b.model.constraints().at_position(k).constraint.lhs());
      }
      std::vector<std::string> names_a, names_b;
      for (const VarRef& v : a.model.env().variables()) names_a.push_back(v.name());
      for (const VarRef& v : b.model.env().variables()) names_b.push_back(v.name());
      EXPECT_EQ(names_a, names_b);
      EXPECT_EQ(a.model.variable_names(), b.model.variable_names());
      // v3 survives because its replacement 3·v3 - 1 still uses it, while v0 is gone.
      EXPECT_TRUE(a.model.env().contains_name("v3"));
      EXPECT_FALSE(a.model.env().contains_name("v0"));
    }
    EXPECT_EQ(walk_by_first_id[0], walk_by_first_id[1]);
  }
}

TEST_F(ModelTest, SubstituteManyWithDependentReplacementsRunsStepwise) {
  Model m("m", Sense::Min, env);
  const VarRef w = env.add_variable("w", Vtype::Integer, LazyBounds::absent());
  m.set_objective(y.add_var(z));
  // y := z, then z := w: the stepwise result is 2·w.
  const std::vector<Substitution> chain = {{y, z.to_expression()}, {z, w.to_expression()}};
  // The second step rewrites the result of the first: y + z becomes 2·z and then 2·w.
  m.substitute_many(chain);
  EXPECT_EQ(terms_of(m.objective()), (std::map<std::vector<VarId>, double>{{{w.id()}, 2.0}}));
  EXPECT_FALSE(env.contains_name("y"));
  EXPECT_FALSE(env.contains_name("z"));

  // A repeated target: the second step finds it removed.
  Model n("n", Sense::Min, env);
  n.set_objective(x.to_expression());
  const VarRef u = env.add_variable("u", Vtype::Binary, LazyBounds::absent());
  // The second substitution targets x after the first has removed it.
  const std::vector<Substitution> twice = {{x, u.to_expression()}, {x, w.to_expression()}};
  expect_error([&] { n.substitute_many(twice); }, ErrorKind::VariableNotExisting,
               "variable does not exist: " + std::to_string(x.id()));
  // The first step stays applied after the second fails: the objective already reads u.
  EXPECT_EQ(n.objective().get_linear(u.id()), 1.0);
}

TEST_F(ModelTest, SubstituteManyFailsBeforeAnyChange) {
  Model m = example();
  ArcEnv other;
  const VarRef a = other.add_variable("a", Vtype::Real, LazyBounds::absent());
  // The second replacement is over another environment, and the whole list is refused before the
  // first step runs, unlike the repeated target above.
  const std::vector<Substitution> subs = {{x, z.to_expression()}, {y, a.to_expression()}};
  expect_error([&] { m.substitute_many(subs); }, ErrorKind::DifferentEnvironments,
               "different environments encountered");
  EXPECT_TRUE(env.contains_name("x"));
  EXPECT_TRUE(env.contains_name("y"));
  EXPECT_EQ(m.objective().get_linear(x.id()), 1.0);
  // An empty list changes nothing: the example still counts three variables.
  m.substitute_many({});
  EXPECT_EQ(m.num_variables(), 3u);
}

}  // namespace
}  // namespace qvm
