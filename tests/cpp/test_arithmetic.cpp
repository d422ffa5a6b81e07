/*
 * Tests arithmetic on expressions of variables that share one environment: sums, scaling, products
 * and powers, checked against the stored offset, linear, quadratic and higher-order terms.
 * Products follow the variable types. A binary variable times itself stays itself, and a variable
 * times its inverted partner is zero. A spin squared is one, and integer or real factors raise the
 * degree. A reduction written straight from those rules checks the factor reducer on long random
 * lists, and a term-by-term product checks a large multiplication. Other tests cover which parts
 * stay present or absent, refused powers, and that environment checks come before existence checks
 * and leave the expression unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "core/expression.hpp"
#include "core/expression_iter.hpp"
#include "core/power.hpp"
#include "core/product_rules.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

using Items = testing::StoredItems;
using testing::stored;

// Variables get ids in the order they are added, as the trailing comments show. nx is the inverted
// partner of x and takes id 5.
class ArithmeticTest : public ::testing::Test {
 protected:
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());      // 0
  VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());      // 1
  VarRef z = env.add_variable("z", Vtype::Integer, LazyBounds::absent());     // 2
  VarRef s = env.add_variable("s", Vtype::Spin, LazyBounds::absent());        // 3
  VarRef r = env.add_variable("r", Vtype::Real, LazyBounds::absent());        // 4
  VarRef nx = x.invert();                                                     // 5

  // Returns v + 1, the base of most of the cases below.
  Expression plus_one(const VarRef& v) {
    Expression e = v.to_expression();
    e.add_offset(1.0);
    return e;
  }
};

TEST_F(ArithmeticTest, SumsAndDifferences) {
  // x + x merges into one linear term of 2. The offset is stored as 0 even though nothing was
  // added to it.
  EXPECT_EQ(stored(x.add_var(x)), (Items{{{0}, 2.0}, {{}, 0.0}}));
  // x - x keeps x's entry with a stored zero instead of dropping it, so degree() still reports 1.
  Expression cancelled = x.sub_var(x);
  EXPECT_EQ(stored(cancelled), (Items{{{0}, 0.0}, {{}, 0.0}}));
  EXPECT_EQ(cancelled.degree(), 1u);
  // Every term of the operand is subtracted, offset included: x - (y + 1) = x - y - 1.
  EXPECT_EQ(stored(x.sub_expression(plus_one(y))), (Items{{{0}, 1.0}, {{1}, -1.0}, {{}, -1.0}}));
  EXPECT_EQ(stored(x.neg()), (Items{{{0}, -1.0}, {{}, 0.0}}));
  Expression e = plus_one(x);
  // add_var returns a new expression and leaves e as x + 1, which the next line relies on.
  EXPECT_EQ(stored(e.add_var(y)), (Items{{{0}, 1.0}, {{1}, 1.0}, {{}, 1.0}}));
  EXPECT_EQ(stored(e.sub_var(x)), (Items{{{0}, 0.0}, {{}, 1.0}}));
  // In place, adds -1 times z, so e becomes x - z + 1.
  e.add_var_assign(z, -1.0);
  EXPECT_EQ(stored(e), (Items{{{0}, 1.0}, {{2}, -1.0}, {{}, 1.0}}));
  // e += e and e -= e read the operand before changing it.
  Expression twice = e;
  twice.add_assign(twice);
  EXPECT_EQ(stored(twice), (Items{{{0}, 2.0}, {{2}, -2.0}, {{}, 2.0}}));
  twice.sub_assign(twice);
  EXPECT_EQ(stored(twice), (Items{{{0}, 0.0}, {{2}, 0.0}, {{}, 0.0}}));
}

TEST_F(ArithmeticTest, AddAssignCopiesOrMergesParts) {
  Expression q(env);
  q.add_quadratic(x.id(), y.id(), 0.0);  // present with a stored zero
  Expression target = x.to_expression();
  target.add_assign(q);
  ASSERT_TRUE(target.quadratic().has_value());
  // The target had no quadratic part, so the operand's part is taken whole, with its stored zero
  // pair.
  EXPECT_EQ(target.quadratic()->num_pairs(), 1u);  // copied whole, zero included
  Expression both(env);
  both.add_quadratic(z.id(), z.id(), 1.0);
  both.add_assign(q);
  // Both sides have a quadratic part: the operand's zero pair (x, y) is not added as a new pair,
  // so only (z, z) remains.
  EXPECT_EQ(both.quadratic()->num_pairs(), 1u);  // zero entries are not merged

  Expression h(env);
  const VarId key[] = {2, 2, 2};
  h.add_higher_order(key, 0.0);
  Expression h2(env);
  h2.make_higher_order_present();
  h2.add_assign(h);
  // A higher-order zero entry is added even into a part that was present but empty.
  EXPECT_EQ(h2.higher_order()->size(), 1u);  // higher-order zeros are merged
  // Empty present part is copied as present.
  Expression present_empty(env);
  present_empty.make_quadratic_present();
  Expression t2(env);
  t2.add_assign(present_empty);
  EXPECT_TRUE(t2.quadratic().has_value());
}

TEST_F(ArithmeticTest, Scaling) {
  Expression e = plus_one(x);
  e.add_assign(x.mul_var(z));
  Expression xyz = x.mul_var(y);
  xyz.mul_assign_var(z);
  e.add_assign(xyz);
  // Scaling by zero drops every term, linear ones included, and leaves offset 0. Quadratic and
  // higher-order parts that were present stay present, though empty.
  Expression zeroed = e.scaled(0.0);
  EXPECT_EQ(stored(zeroed), (Items{{{}, 0.0}}));
  EXPECT_TRUE(zeroed.quadratic().has_value());
  EXPECT_TRUE(zeroed.higher_order().has_value());
  EXPECT_TRUE(zeroed.quadratic()->empty());
  EXPECT_TRUE(zeroed.higher_order()->empty());
  Expression nan = e.scaled(kNan);
  for (const auto& [ids, c] : stored(nan)) EXPECT_TRUE(std::isnan(c));
  Expression inf = x.to_expression().into_scaled(kInf);
  EXPECT_TRUE(std::isnan(inf.offset()));  // 0.0 times infinity
  EXPECT_EQ(inf.get_linear(x.id()), kInf);
  Expression absent = x.to_expression();
  absent.scale_assign(0.0);
  // A part that was absent stays absent after scaling.
  EXPECT_FALSE(absent.quadratic().has_value());
  EXPECT_EQ(stored(x.mul_f64(0.0)), (Items{{{}, 0.0}}));
  // The offset is 0 times -2.5.
  EXPECT_EQ(stored(x.mul_f64(-2.5)), (Items{{{0}, -2.5}, {{}, -0.0}}));
  Expression neg = plus_one(x).negated();
  EXPECT_EQ(stored(neg), (Items{{{0}, -1.0}, {{}, -1.0}}));
}

TEST_F(ArithmeticTest, ProductTermRules) {
  struct Case {
    VarRef v;
    std::vector<VarId> factors;
    ProductTerm::Kind kind;
    std::vector<VarId> ids;  // remaining factors
    double coefficient;
  };
  using K = ProductTerm::Kind;
  // Each row multiplies v into the factors with coefficient 2. For example, {nx, {1, 5}} is
  // y·nx·nx; the repeated nx is kept once, giving the quadratic y·nx. {s, {3, 1}} is s·y·s, where
  // s·s = 1 leaves the linear y. The remaining ids list the factors in order and then v, as {r,
  // {2, 1}} giving {2, 1, 4} shows.
  const std::vector<Case> cases = {
      {x, {0}, K::Linear, {0}, 2.0},           {nx, {5}, K::Linear, {5}, 2.0},
      {s, {3}, K::Constant, {}, 2.0},          {z, {2}, K::Quadratic, {2, 2}, 2.0},
      {r, {4}, K::Quadratic, {4, 4}, 2.0},     {nx, {0}, K::Constant, {}, 0.0},
      {x, {5}, K::Constant, {}, 0.0},          {y, {0}, K::Quadratic, {0, 1}, 2.0},
      {x, {0, 1}, K::Quadratic, {0, 1}, 2.0},  {nx, {0, 1}, K::Constant, {}, 0.0},
      {nx, {1, 5}, K::Quadratic, {1, 5}, 2.0}, {s, {3, 1}, K::Linear, {1}, 2.0},
      {z, {2, 2}, K::HigherOrder, {2, 2, 2}, 2.0}, {r, {2, 1}, K::HigherOrder, {2, 1, 4}, 2.0},
      {s, {3, 3}, K::Linear, {3}, 2.0},
  };
  for (const Case& c : cases) {
    ProductTerm t = c.v.mul_term(c.factors, 2.0);
    EXPECT_EQ(t.kind, c.kind) << c.v.name();
    EXPECT_EQ(t.coefficient, c.coefficient) << c.v.name();
    std::vector<VarId> ids;
    // Linear and quadratic results carry their ids in first and second. Only higher-order terms
    // fill ids.
    if (t.kind == K::Linear) ids = {t.first};
    if (t.kind == K::Quadratic) ids = {t.first, t.second};
    if (t.kind == K::HigherOrder) ids = t.ids;
    EXPECT_EQ(ids, c.ids) << c.v.name();
  }
  // A factor id that the environment does not hold raises a model error.
  expect_model_error([&] { x.mul_term(std::vector<VarId>{77}, 1.0); }, "variable does not exist: 77");
}

// The rules by their definition, one scan of the distinct factors per
// factor: the oracle for long factor lists, which are reduced by sorting.
ProductTerm reference_reduction(std::span<const detail::FactorInfo> factors, double coefficient) {
  // Each distinct factor with its number of appearances, kept in order of first appearance.
  std::vector<std::pair<const detail::FactorInfo*, std::size_t>> distinct;
  for (const detail::FactorInfo& f : factors) {
    // A factor whose inverse partner already appeared makes the whole product zero at once,
    // whatever the coefficient.
    if (f.has_inverse) {
      for (const auto& d : distinct) {
        if (d.first->id == f.inverse) return ProductTerm::constant(0.0);
      }
    }
    auto it = std::find_if(distinct.begin(), distinct.end(), [&](const auto& d) { return d.first->id == f.id; });
    if (it == distinct.end()) {
      distinct.push_back({&f, 1});
    } else {
      ++it->second;
    }
  }
  std::vector<VarId> ids;
  for (const auto& [f, count] : distinct) {
    const bool one = f->vtype == Vtype::Binary || f->vtype == Vtype::InvertedBinary;
    // Binary and inverted binary factors keep one copy whatever their count. A spin keeps count
    // mod 2, so s·s·s leaves s and s·s leaves nothing. Any other type keeps every copy. For
    // example, z, z, x gives ids {2, 2, 0}, a higher-order term.
    const std::size_t keep = one ? 1 : f->vtype == Vtype::Spin ? count % 2 : count;
    ids.insert(ids.end(), keep, f->id);
  }
  // All factors cancelled, which only paired spins can do, leaving a constant with the
  // coefficient.
  if (ids.empty()) return ProductTerm::constant(coefficient);
  if (ids.size() == 1) return ProductTerm::linear(ids[0], coefficient);
  if (ids.size() == 2) return ProductTerm::quadratic(ids[0], ids[1], coefficient);
  return ProductTerm::higher_order(ids, coefficient);
}

TEST_F(ArithmeticTest, LongFactorListsFollowTheSameRules) {
  std::vector<detail::FactorInfo> infos;
  {
    // The factor information for ids 0 to 5 is read under the environment's read guard, which is
    // released at the end of the block, before any reduction.
    auto guard = env.read();
    for (VarId id = 0; id <= 5; ++id) infos.push_back(detail::factor_info(*guard, id));
  }
  // A fixed seed gives the same lists on every run.
  std::mt19937_64 rng(5);
  int zeros = 0;
  for (int round = 0; round < 2000; ++round) {
    // Mostly without the partner x / ~x pair, so that most products survive.
    const bool both_partners = round % 8 == 0;
    std::vector<detail::FactorInfo> factors;
    // Between 17 and 56 factors.
    const std::size_t length = 17 + rng() % 40;
    while (factors.size() < length) {
      const detail::FactorInfo& f = infos[rng() % infos.size()];
      // nx (id 5) is allowed only in every eighth round, the rounds where x and nx can meet and
      // zero the product.
      if (!both_partners && f.id == 5) continue;
      factors.push_back(f);
    }
    const ProductTerm got = detail::reduce_factors(factors, 1.5);
    const ProductTerm expected = reference_reduction(factors, 1.5);
    ASSERT_EQ(got.kind, expected.kind) << round;
    ASSERT_EQ(got.coefficient, expected.coefficient) << round;
    ASSERT_EQ(std::vector<VarId>({got.first, got.second}), std::vector<VarId>({expected.first, expected.second}));
    ASSERT_EQ(got.ids, expected.ids) << round;
    zeros += got.kind == ProductTerm::Kind::Constant && got.coefficient == 0.0;
  }
  // At least one round must have hit the zero path.
  EXPECT_GT(zeros, 0);
}

TEST_F(ArithmeticTest, ProductsFollowTheVariableTypes) {
  Expression bx = plus_one(x);
  bx.mul_assign(plus_one(x));
  // (x + 1)(x + 1) = x·x + 2x + 1, and x·x = x for a binary variable, so the result is 3x + 1 and
  // no quadratic part is created.
  EXPECT_EQ(stored(bx), (Items{{{0}, 3.0}, {{}, 1.0}}));
  EXPECT_FALSE(bx.quadratic().has_value());
  Expression sp = plus_one(s);
  sp.mul_assign(sp);  // aliasing: both operands read first
  // (s + 1)² = s·s + 2s + 1 = 2s + 2.
  EXPECT_EQ(stored(sp), (Items{{{3}, 2.0}, {{}, 2.0}}));
  Expression iz = plus_one(z);
  iz.mul_assign(plus_one(z));
  // For the integer z, z·z stays as a quadratic pair.
  EXPECT_EQ(stored(iz), (Items{{{2}, 2.0}, {{2, 2}, 1.0}, {{}, 1.0}}));

  EXPECT_EQ(stored(x.mul_var(nx)), (Items{{{}, 0.0}}));
  Expression xy_nx = x.mul_var(y);
  xy_nx.mul_assign_var(nx);
  EXPECT_EQ(stored(xy_nx), (Items{{{}, 0.0}}));
  Expression nxy_nx = nx.mul_var(y);
  nxy_nx.mul_assign_var(nx);
  // In nx·y·nx the repeated nx is kept once, giving y·nx.
  EXPECT_EQ(stored(nxy_nx), (Items{{{1, 5}, 1.0}, {{}, 0.0}}));
  EXPECT_EQ(stored(x.mul_var(x)), (Items{{{0}, 1.0}, {{}, 0.0}}));
  // s·s leaves only the offset 1, with no zero linear entry for s.
  EXPECT_EQ(stored(s.mul_var(s)), (Items{{{}, 1.0}}));
  EXPECT_EQ(stored(r.mul_var(r)), (Items{{{4, 4}, 1.0}, {{}, 0.0}}));
  Expression three = r.mul_var(x);
  three.mul_assign_var(z);
  EXPECT_EQ(stored(three), (Items{{{0, 2, 4}, 1.0}, {{}, 0.0}}));
  // The three-variable term makes the degree 3.
  EXPECT_EQ(three.degree(), 3u);
  // The offset becomes a linear term of the variable.
  Expression off = Expression::constant(env, 3.0);
  off.mul_assign_var(z);
  EXPECT_EQ(stored(off), (Items{{{2}, 3.0}, {{}, 0.0}}));
}

TEST_F(ArithmeticTest, AddTermsOfHigherOrder) {
  Expression e(env);
  const ProductTerm zero = ProductTerm::higher_order({0, 1, 2}, 0.0);
  e.add_term(zero);
  EXPECT_FALSE(e.higher_order().has_value());  // absent part: a zero creates nothing
  e.add_term(ProductTerm::higher_order({2, 4, 4}, 1.0));
  e.add_term(zero);
  EXPECT_EQ(e.higher_order()->size(), 2u);  // present part: the zero is stored
  e.add_term(ProductTerm::quadratic(0, 1, 0.0));
  // A zero quadratic term does not create an absent quadratic part either.
  EXPECT_FALSE(e.quadratic().has_value());
}

TEST_F(ArithmeticTest, PowersMatchRepeatedProducts) {
  // Closed-form powers of a variable agree with n - 1 products.
  for (const VarRef& v : {x, nx, s, z, r}) {
    for (std::uint64_t n = 0; n <= 6; ++n) {
      // For n = 0 the repeated product starts from the constant 1 and multiplies nothing.
      Expression loop = n == 0 ? Expression::constant(env, 1.0) : v.to_expression();
      for (std::uint64_t k = 1; k < n; ++k) loop.mul_assign_var(v);
      Expression closed = v.pow(n);
      EXPECT_TRUE(closed.is_equal(loop)) << v.name() << "^" << n;
      EXPECT_EQ(stored(closed), stored(loop)) << v.name() << "^" << n;
    }
  }
  // An odd power of a spin is the spin itself, and any power of a binary variable is the variable
  // itself. Both are reached in closed form without looping over n.
  EXPECT_EQ(stored(s.pow(1000000000000000001ull)), stored(s.to_expression()));
  EXPECT_EQ(stored(x.pow(~0ull)), stored(x.to_expression()));

  Expression e(env);
  e.pow_assign(0);
  EXPECT_EQ(stored(e), (Items{{{}, 1.0}}));
  Expression cube = plus_one(x);
  cube.pow_assign(3);
  // (x + 1)² = 3x + 1, and then (3x + 1)(x + 1) = 3x + 3x + x + 1 = 7x + 1.
  EXPECT_EQ(stored(cube), (Items{{{0}, 7.0}, {{}, 1.0}}));
  Expression zero_pow = plus_one(z);
  zero_pow.make_quadratic_present();
  zero_pow.pow_assign(0);
  // A zero power leaves only the constant 1, and the quadratic part that was present but empty
  // becomes absent.
  EXPECT_FALSE(zero_pow.quadratic().has_value());

  // Expression powers: equal to the plain loop for small n, and a huge n
  // cannot hang once the product repeats.
  const std::vector<Expression> bases = {plus_one(x), s.to_expression(), plus_one(s), x.mul_f64(2.0),
                                         plus_one(z)};
  for (const Expression& base : bases) {
    for (std::uint64_t n = 2; n <= 5; ++n) {
      Expression loop = base;
      for (std::uint64_t k = 1; k < n; ++k) loop.mul_assign(base);
      Expression fast = base;
      fast.pow_assign(n);
      EXPECT_EQ(stored(fast), stored(loop)) << n;
    }
  }
  Expression spin = s.to_expression();
  spin.pow_assign(1000000000000000000ull);
  // An even power of a spin is 1.
  EXPECT_EQ(stored(spin), (Items{{{}, 1.0}}));
  Expression spin_odd = s.to_expression();
  spin_odd.pow_assign(1000000000000000001ull);
  EXPECT_EQ(stored(spin_odd), stored(s.to_expression()));
  Expression grow = x.mul_f64(2.0);
  grow.pow_assign(~0ull);
  // 2^n overflows to inf; inf times the zero offset then gives NaN, a fixed point.
  EXPECT_TRUE(std::isnan(grow.get_linear(x.id())));
}

TEST_F(ArithmeticTest, PowersThatKeepGrowingAreRefused) {
  // Powers whose product settles pass for any n; growing ones are refused
  // past the work budget (expressions) or the key length (variables), with
  // the expression left as it was.
  struct Row {
    const char* label;
    Expression base;
    std::uint64_t n;
    bool refused;
  };
  // One past the largest power a variable may take.
  const std::uint64_t too_long = kMaxVariablePower + 1;
  const std::vector<Row> rows = {
      {"(z + 1) ** 3", plus_one(z), 3, false},
      {"(z + 1) ** 10**6", plus_one(z), 1000000, true},
      {"(x + 1) ** 10**6", plus_one(x), 1000000, false},  // a constant reaching inf settles
      {"2.0 ** 10**6", Expression::constant(env, 2.0), 1000000, false},
      {"(s + 1) ** 2**64-1", plus_one(s), ~0ull, false},  // doubles until inf, then settles
  };
  for (const Row& row : rows) {
    Expression e = row.base;
    const Items before = stored(e);
    if (!row.refused) {
      EXPECT_NO_THROW(e.pow_assign(row.n)) << row.label;
      continue;
    }
    try {
      e.pow_assign(row.n);
      ADD_FAILURE() << row.label << " was not refused";
    } catch (const PowerTooLarge& refused) {
      EXPECT_EQ(std::string(refused.what()),
                "exponent " + std::to_string(row.n) + " is too large for this expression: its power keeps growing");
    }
    // A refused power leaves the expression exactly as it was.
    EXPECT_EQ(stored(e), before) << row.label;
  }
  for (const VarRef& v : {z, r}) {
    // Integer and real variables are refused past kMaxVariablePower, because none of their
    // repeated factors reduce.
    EXPECT_THROW((void)v.pow(too_long), PowerTooLarge) << v.name();
    EXPECT_THROW((void)v.pow(~0ull), PowerTooLarge) << v.name();
  }
  // Binary and spin variables reduce to themselves, so the same exponent is accepted.
  EXPECT_EQ(stored(x.pow(too_long)), stored(x.to_expression()));
  EXPECT_EQ(stored(s.pow(too_long)), stored(s.to_expression()));
}

TEST_F(ArithmeticTest, EnvironmentAndExistenceChecksComeFirst) {
  ArcEnv other;
  VarRef ox = other.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const std::string diff = "different environments encountered";
  Expression e = plus_one(x);
  const Items before = stored(e);
  // Each way of mixing two environments throws, whether the operation assigns in place or returns
  // a new expression.
  expect_model_error([&] { e.add_assign(ox.to_expression()); }, diff);
  expect_model_error([&] { e.add_assign_owned(ox.to_expression()); }, diff);
  expect_model_error([&] { e.sub_assign(ox.to_expression()); }, diff);
  expect_model_error([&] { e.mul_assign(ox.to_expression()); }, diff);
  expect_model_error([&] { e.mul_assign_var(ox); }, diff);
  expect_model_error([&] { e.add_var_assign(ox, 1.0); }, diff);
  expect_model_error([&] { (void)e.add_var(ox); }, diff);
  expect_model_error([&] { (void)e.sub(ox.to_expression()); }, diff);
  expect_model_error([&] { (void)x.add_var(ox); }, diff);
  expect_model_error([&] { (void)x.sub_var(ox); }, diff);
  expect_model_error([&] { (void)x.mul_var(ox); }, diff);
  expect_model_error([&] { (void)x.sub_expression(ox.to_expression()); }, diff);
  EXPECT_EQ(stored(e), before);

  VarRef gone = env.add_variable("gone", Vtype::Real, LazyBounds::absent());
  // The variable is removed from the environment while the handle gone still names its id.
  env.write()->remove_variable(gone.id());
  const std::string missing = "variable does not exist: " + std::to_string(gone.id());
  expect_model_error([&] { e.mul_assign_var(gone); }, missing);
  expect_model_error([&] { e.add_var_assign(gone, 1.0); }, missing);
  expect_model_error([&] { (void)e.add_var(gone); }, missing);
  expect_model_error([&] { (void)gone.neg(); }, missing);
  expect_model_error([&] { (void)gone.mul_f64(2.0); }, missing);
  expect_model_error([&] { (void)gone.pow(0); }, missing);
  expect_model_error([&] { (void)x.mul_var(gone); }, missing);
  // The missing variable is reported whether it is the operand or the receiver.
  expect_model_error([&] { (void)gone.mul_var(x); }, missing);
  // Different environments are reported before a missing variable.
  expect_model_error([&] { (void)gone.add_var(ox); }, diff);
  EXPECT_EQ(stored(e), before);
}

// A large product against the plain definition: every pair of terms
// multiplied one by one and added in the same group order.
TEST_F(ArithmeticTest, LargeProductMatchesTermByTermProduct) {
  std::vector<VarRef> vars;
  for (int i = 0; i < 120; ++i) {
    // The type cycles over four enum values by i % 4, so the 120 variables mix four types.
    const Vtype t = static_cast<Vtype>((i % 4 == 1) ? 2 : (i % 4 == 2 ? 3 : (i % 4 == 3 ? 4 : 0)));
    std::string name = "v";
    name += std::to_string(i);
    vars.push_back(env.add_variable(name, t, LazyBounds::absent()));
  }
  Expression a = Expression::constant(env, 0.5);
  // a = 0.5 + Σ c_i·v_i with c_i = 1 + (i % 7) / 3, so the coefficients run 1, 4/3, … up to 3.
  for (std::size_t i = 0; i < vars.size(); ++i) a.add_var_assign(vars[i], 1.0 + static_cast<double>(i % 7) / 3.0);
  Expression b = a;
  // b adds one quadratic term, so the product also multiplies quadratic terms by the rest.
  b.add_assign(vars[3].mul_var(vars[8]));
  Expression product = a;
  product.mul_assign(b);

  Expression expected(env);
  auto terms_of = [&](const Expression& e) {
    // Lists the offset first with empty ids, then the linear terms, then the quadratic pairs.
    std::vector<std::pair<std::vector<VarId>, double>> out = {{{}, e.offset()}};
    for (const OneVarTerm& t : e.linear().terms()) out.push_back({{t.idx}, t.bias});
    if (e.quadratic()) e.quadratic()->for_each([&](VarId i, VarId j, double c) { out.push_back({{i, j}, c}); });
    return out;
  };
  const auto ta = terms_of(a);
  const auto tb = terms_of(b);
  auto mul = [&](const std::pair<std::vector<VarId>, double>& p, const std::pair<std::vector<VarId>, double>& q) {
    const double c = p.second * q.second;
    // When either side is the offset, the product is the other term scaled, and no type rule
    // applies.
    if (p.first.empty() || q.first.empty()) {
      const auto& ids = p.first.empty() ? q.first : p.first;
      if (ids.empty()) return ProductTerm::constant(c);
      if (ids.size() == 1) return ProductTerm::linear(ids[0], c);
      return ProductTerm::quadratic(ids[0], ids[1], c);
    }
    // Otherwise all of p's ids and all but the last of q's become factors, and q's last variable
    // multiplies them through mul_term, so the type rules reduce the product. For example, v3
    // times the pair (v3, v8) passes the factors v3, v3 and multiplies by v8.
    std::vector<VarId> factors = p.first;
    factors.insert(factors.end(), q.first.begin(), q.first.end() - 1);
    return VarRef(env, q.first.back()).mul_term(factors, c);
  };
  // tb[0] is b's offset, so a's terms times it come first. Then each further term of b is
  // multiplied in turn against all of a's terms.
  for (const auto& p : ta) expected.add_term(mul(p, tb[0]));
  for (std::size_t k = 1; k < tb.size(); ++k) {
    for (const auto& p : ta) expected.add_term(mul(p, tb[k]));
  }
  EXPECT_EQ(stored(product), stored(expected));
}

}  // namespace
}  // namespace qvm
