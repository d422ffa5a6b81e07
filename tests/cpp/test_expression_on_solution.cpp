/*
 * Builds a random polynomial over six binary variables and the inverted partner of one of them,
 * then evaluates it over a 5000-row solution both at once and row by row. The two results must
 * agree bit for bit. It also checks the errors for a row one past the end and for a column removed
 * after the solution was built, and that an empty solution yields no values even for a constant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/expression_on_solution.hpp"
#include "core/solution_build.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;
using testing::same_bits;

TEST(ExpressionOnSolution, EveryRowAsOneSampleEvaluates) {
  ArcEnv env;
  std::vector<VarId> ids;
  {
    auto w = env.write();
    for (const char* name : {"v0", "v1", "v2", "v3", "v4", "v5"}) {
      ids.push_back(w->insert_variable(name, Vtype::Binary, {}));
    }
    ids.push_back(w->invert_binary(ids[0]));
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coef(-3.0, 3.0);
  Expression e = Expression::constant(env, 0.1);
  // Odd t multiplies in b and t divisible by 5 multiplies in c, so t = 0 gives a·c, t = 1 gives
  // a·b, t = 2 gives a alone and t = 5 gives a·b·c; a, b and c may repeat.
  for (int t = 0; t < 40; ++t) {
    const VarId a = ids[rng() % ids.size()];
    const VarId b = ids[rng() % ids.size()];
    const VarId c = ids[rng() % ids.size()];
    Expression term = Expression::constant(env, coef(rng));
    term.mul_assign_var(VarRef(env, a));
    if (t % 2) term.mul_assign_var(VarRef(env, b));
    if (t % 5 == 0) term.mul_assign_var(VarRef(env, c));
    e.add_assign(term);
  }
  // 5000 random rows over the six binary columns (the partner has none).
  const std::size_t rows = 5000;
  std::vector<double> data(rows * 6);
  for (double& v : data) v = static_cast<double>(rng() & 1);
  // The doubles are stored row by row, six 8-byte values per row, so each row is 48 bytes.
  const StridedMatrix m{reinterpret_cast<const char*>(data.data()), rows, 6, 48, 8};
  SampleExtras extras;
  extras.counts = std::vector<std::uint64_t>(rows, 1);
  Solution s = solution_from_matrix(env, m, std::nullopt, std::move(extras), std::nullopt);
  const std::vector<double> all = evaluate_on_solution(e, s);
  ASSERT_EQ(all.size(), s.num_samples());
  for (std::size_t r = 0; r < all.size(); ++r) ASSERT_TRUE(same_bits(all[r], evaluate_on_row(e, s, r))) << r;
  const std::string n = std::to_string(s.num_samples());
  std::string past = "index out of bounds: ";
  past.append(n).append(", is ").append(n);
  expect_model_error([&] { evaluate_on_row(e, s, s.num_samples()); }, past);
  s.remove_column("v3");
  expect_model_error([&] { evaluate_on_solution(e, s); }, "variable does not exist: v3");
  // No columns, no samples: nothing is looked up, not even for a constant.
  EXPECT_TRUE(evaluate_on_solution(e, Solution()).empty());
  EXPECT_TRUE(evaluate_on_solution(Expression::constant(env, 4.0), Solution()).empty());
}

}  // namespace
}  // namespace qvm
