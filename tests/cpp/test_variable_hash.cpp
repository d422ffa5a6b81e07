// The variable hash against CPython's hash(bytes) under PYTHONHASHSEED=0,
// which is SipHash-1-3 with zero keys read as a signed value:
//   PYTHONHASHSEED=0 python -c 'print(hash(b"x" + b"\xff"))'
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/environment.hpp"
#include "core/var_ref.hpp"
#include "core_test_util.hpp"
#include "hashing/variable_hash.hpp"

namespace qvm {
namespace {

using qvm::testing::expect_model_error;

TEST(VariableHash, NameFollowedByTerminatorByte) {
  struct Row {
    std::string name;
    std::int64_t hash;
  };
  const Row rows[] = {
      {"x", 8312289520117458465},
      {"~x", 8401950350016406219},
      {"x0,1", 4639358406329571815},
      {"a_rather_long_variable_name(3,4)", -9149667190258223682},  // several blocks, negative
  };
  for (const Row& row : rows) EXPECT_EQ(hashing::variable_name_hash(row.name), row.hash) << row.name;
}

TEST(VariableHash, ReadsTheCurrentNameOfAnExistingVariable) {
  ArcEnv env;
  ArcEnv other;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const VarRef namesake = other.add_variable("x", Vtype::Real, LazyBounds::absent());
  EXPECT_EQ(hashing::variable_hash(x), 8312289520117458465);
  EXPECT_EQ(hashing::variable_hash(namesake), hashing::variable_hash(x));
  env.write()->remove_variable(x.id());
  expect_model_error([&] { (void)hashing::variable_hash(x); }, "variable does not exist: 0");
}

}  // namespace
}  // namespace qvm
