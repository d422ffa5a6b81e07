#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/expression.hpp"
#include "core/id_values.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

using Items = testing::StoredItems;
using testing::stored;

class SubstitutionTest : public ::testing::Test {
 protected:
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Real, LazyBounds::absent());    // 0
  VarRef y = env.add_variable("y", Vtype::Real, LazyBounds::absent());    // 1
  VarRef z = env.add_variable("z", Vtype::Real, LazyBounds::absent());    // 2
  VarRef b = env.add_variable("b", Vtype::Binary, LazyBounds::absent());  // 3
  VarRef c = env.add_variable("c", Vtype::Binary, LazyBounds::absent());  // 4

  Expression affine(const VarRef& v, double k, double offset) {
    Expression e = v.mul_f64(k);
    e.add_offset(offset);
    return e;
  }
};

TEST_F(SubstitutionTest, ReplacesEveryOccurrence) {
  // 2x + 3 with x := y + 1 gives 2y + 5.
  EXPECT_EQ(stored(affine(x, 2, 3).substitute(x, affine(y, 1, 1))), (Items{{{1}, 2.0}, {{}, 5.0}}));
  // x with x := x + 1 gives x + 1.
  EXPECT_EQ(stored(x.to_expression().substitute(x, affine(x, 1, 1))), (Items{{{0}, 1.0}, {{}, 1.0}}));
  // 3xy with x := 2z gives 6yz.
  Expression xy = x.mul_var(y).into_scaled(3.0);
  EXPECT_EQ(stored(xy.substitute(x, z.mul_f64(2.0))), (Items{{{1, 2}, 6.0}, {{}, 0.0}}));
  // 3x·x with x := 2z: Real z gives the pair (z, z) 12, Binary b the linear b 12.
  Expression xx = x.mul_var(x).into_scaled(3.0);
  EXPECT_EQ(stored(xx.substitute(x, z.mul_f64(2.0))), (Items{{{2, 2}, 12.0}, {{}, 0.0}}));
  EXPECT_EQ(stored(xx.substitute(x, b.mul_f64(2.0))), (Items{{{3}, 12.0}, {{}, 0.0}}));
  // Binary product b·c with b := c gives c.
  EXPECT_EQ(stored(b.mul_var(c).substitute(b, c.to_expression())), (Items{{{4}, 1.0}, {{}, 0.0}}));
  // Higher order x·y·z with y := x + 1 gives x·x·z + x·z.
  Expression xyz = x.mul_var(y);
  xyz.mul_assign_var(z);
  xyz.scale_assign(2.0);
  Expression sub = xyz.substitute(y, affine(x, 1, 1));
  EXPECT_EQ(sub.get_higher_order(std::vector<VarId>{0, 0, 2}), 2.0);
  EXPECT_EQ(sub.get_quadratic(0, 2), 2.0);
  // Terms without the target are kept (non-zero ones only).
  Expression keep = xyz;
  keep.add_assign(z.mul_var(y));
  keep.add_var_assign(z, 4.0);
  Expression out = keep.substitute(b, c.to_expression());
  EXPECT_EQ(stored(out), stored(keep));
}

TEST_F(SubstitutionTest, StoredZeroTermsDoNotReachTheResult) {
  Expression e = x.sub_var(x);
  e.add_var_assign(y, 1.0);
  Expression out = e.substitute(x, z.to_expression());
  EXPECT_EQ(stored(out), (Items{{{1}, 1.0}, {{}, 0.0}}));
  Expression q = x.mul_var(y).into_scaled(0.0);
  q.add_quadratic(1, 2, 0.0);
  EXPECT_FALSE(q.substitute(y, z.to_expression()).quadratic().has_value());
}

TEST_F(SubstitutionTest, Failures) {
  ArcEnv other;
  VarRef ox = other.add_variable("x", Vtype::Real, LazyBounds::absent());
  Expression e = affine(x, 2, 3);
  const std::string diff = "different environments encountered";
  expect_model_error([&] { (void)e.substitute(ox, y.to_expression()); }, diff);
  // Also when the target does not occur in the expression.
  expect_model_error([&] { (void)e.substitute(y, ox.to_expression()); }, diff);
  VarRef gone = env.add_variable("gone", Vtype::Real, LazyBounds::absent());
  env.write()->remove_variable(gone.id());
  expect_model_error([&] { (void)e.substitute(gone, y.to_expression()); },
                     "variable does not exist: " + std::to_string(gone.id()));
  // A stored term over a removed variable met during a product.
  Expression stale = x.mul_var(z);
  env.write()->remove_variable(z.id());
  expect_model_error([&] { (void)stale.substitute(x, y.to_expression()); }, "variable does not exist: 2");
}

TEST_F(SubstitutionTest, Evaluation) {
  // 2x + 3xy + 1 at x = 1, y = 2 gives 9.
  Expression e = affine(x, 2, 1);
  e.add_assign(x.mul_var(y).into_scaled(3.0));
  const std::vector<double> values = {1.0, 2.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(e.evaluate(values), 9.0);
  EXPECT_EQ(Expression::constant(env, 4.5).evaluate(std::span<const double>()), 4.5);
  Expression h = x.mul_var(y);
  h.mul_assign_var(z);
  h.scale_assign(0.5);
  EXPECT_EQ(h.evaluate(std::vector<double>{2.0, 3.0, 4.0}), 12.0);
  // A stored 0.0 term over an infinite value makes the result NaN.
  Expression zero = x.sub_var(x);
  EXPECT_TRUE(std::isnan(zero.evaluate(std::vector<double>{kInf})));
}

// Reads past the value vector are reported with the first uncovered id in
// evaluation order.
TEST_F(SubstitutionTest, EvaluationChecksTheValueVector) {
  Expression e = affine(x, 2, 1);
  e.add_var_assign(z, 1.0);
  e.add_assign(x.mul_var(y));
  const std::vector<double> two = {1.0, 1.0};
  expect_model_error([&] { (void)e.evaluate(two); }, "variable does not exist: 2");
  expect_model_error([&] { (void)e.evaluate(std::span<const double>()); }, "variable does not exist: 0");
  Expression q = y.mul_var(y);
  expect_model_error([&] { (void)q.evaluate(std::vector<double>{1.0}); }, "variable does not exist: 1");
  Expression pair = x.mul_var(z);
  expect_model_error([&] { (void)pair.evaluate(two); }, "variable does not exist: 2");
  Expression h = x.mul_var(y);
  h.mul_assign_var(z);
  expect_model_error([&] { (void)h.evaluate(two); }, "variable does not exist: 2");
  EXPECT_EQ(h.evaluate(std::vector<double>{1.0, 1.0, 1.0}), 1.0);
}

// Values held by id in a table wider than one vector (it covers far more ids
// than it holds) give the same sums, and report the same first id past them.
TEST_F(SubstitutionTest, EvaluationOverValuesHeldSparsely) {
  const auto held = [](const std::vector<double>& by_id, std::size_t id_end) {
    IdValues values;
    values.cover(id_end, by_id.size());
    for (std::size_t id = 0; id < by_id.size(); ++id) values.set(static_cast<VarId>(id), by_id[id]);
    return values;
  };
  Expression e = affine(x, 2, 1);
  e.add_assign(x.mul_var(y).into_scaled(3.0));
  const IdValues wide = held({1.0, 2.0}, UINT32_MAX);
  ASSERT_FALSE(wide.by_id());
  EXPECT_EQ(e.evaluate(wide), 9.0);
  Expression h = x.mul_var(y);
  h.mul_assign_var(z);
  h.scale_assign(0.5);
  EXPECT_EQ(h.evaluate(held({2.0, 3.0, 4.0}, UINT32_MAX)), 12.0);
  // An id without a value reads 0.0, also one held in the hashed part.
  IdValues high = held({2.0, 3.0}, UINT32_MAX);
  high.set(UINT32_MAX - 2, 7.0);
  EXPECT_EQ(high[UINT32_MAX - 2], 7.0);
  EXPECT_EQ(h.evaluate(high), 0.0);

  // Past the table's vector: variable 5000 against values covering 4500 ids.
  VarRef last = x;
  for (int k = 5; k <= 5000; ++k) {
    last = env.add_variable(std::string("v").append(std::to_string(k)), Vtype::Real, LazyBounds::absent());
  }
  ASSERT_EQ(last.id(), 5000u);
  Expression far = x.to_expression();
  far.add_var_assign(last, 1.0);
  far.add_assign(last.mul_var(y));
  const IdValues narrow = held({1.0, 1.0}, 4500);
  ASSERT_FALSE(narrow.by_id());
  expect_model_error([&] { (void)far.evaluate(narrow); }, "variable does not exist: 5000");
  EXPECT_EQ(far.evaluate(held({1.0, 1.0}, 5001)), 1.0);
}

TEST_F(SubstitutionTest, Separation) {
  // 2x + 3xy + 4z + 5 by [x] gives (2x + 3xy, 4z + 5).
  Expression e = affine(x, 2, 5);
  e.add_assign(x.mul_var(y).into_scaled(3.0));
  e.add_var_assign(z, 4.0);
  e.add_var_assign(b, 1.0);
  e.add_var_assign(b, -1.0);  // a stored zero goes nowhere
  Expression hz = y.mul_var(z);
  hz.mul_assign_var(c);
  e.add_assign(hz);
  const std::vector<VarRef> by_x = {x};
  auto [with, others] = e.separate(by_x);
  EXPECT_EQ(stored(with), (Items{{{0}, 2.0}, {{0, 1}, 3.0}, {{}, 0.0}}));
  EXPECT_EQ(stored(others), (Items{{{2}, 4.0}, {{1, 2, 4}, 1.0}, {{}, 5.0}}));
  const std::vector<VarRef> by_c = {c};
  auto [with_c, others_c] = e.separate(by_c);
  EXPECT_EQ(stored(with_c), (Items{{{1, 2, 4}, 1.0}, {{}, 0.0}}));
  auto [none, all] = e.separate(std::vector<VarRef>{});
  EXPECT_EQ(stored(none), (Items{{{}, 0.0}}));
  EXPECT_EQ(all.evaluate(std::vector<double>{1, 2, 3, 1, 1}), e.evaluate(std::vector<double>{1, 2, 3, 1, 1}));

  ArcEnv other;
  VarRef ox = other.add_variable("x", Vtype::Real, LazyBounds::absent());
  VarRef gone = env.add_variable("gone", Vtype::Real, LazyBounds::absent());
  env.write()->remove_variable(gone.id());
  // Every environment is checked before any existence.
  const std::vector<VarRef> mixed = {gone, ox};
  expect_model_error([&] { (void)e.separate(mixed); }, "different environments encountered");
  const std::vector<VarRef> missing = {x, gone};
  expect_model_error([&] { (void)e.separate(missing); }, "variable does not exist: " + std::to_string(gone.id()));
}

}  // namespace
}  // namespace qvm
