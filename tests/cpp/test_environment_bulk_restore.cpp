// Bulk restoring (decoders): records enter as they are; a refusal (id or
// name taken) changes nothing and leaves nothing behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/environment.hpp"

namespace qvm {
namespace {

VarData binary(const std::string& name) {
  return VarData{Bounds::defaults(Vtype::Binary), name, std::nullopt, Vtype::Binary};
}

TEST(EnvironmentBulkRestore, RefusalsLeaveNothingBehind) {
  Environment env;
  env.reserve_variables(3);
  EXPECT_TRUE(env.restore_variable_once(4, binary("a")));
  EXPECT_TRUE(env.restore_variable_once(1, binary("b")));
  EXPECT_FALSE(env.restore_variable_once(4, binary("c")));  // id taken: the name "c" must not stay behind
  EXPECT_FALSE(env.restore_variable_once(9, binary("a")));  // name taken
  EXPECT_TRUE(env.restore_variable_once(2, binary("c")));
  EXPECT_EQ(env.num_variables(), 3u);
  EXPECT_EQ(env.next_idx(), 5u);
  EXPECT_EQ(env.names().size(), 3u);
  EXPECT_EQ(env.find_by_name("c"), std::optional<VarId>(2));
  EXPECT_EQ(env.var_data(4).name, "a");
  EXPECT_EQ(env.var_data(1).name, "b");
  EXPECT_FALSE(env.contains(9));
  std::vector<VarId> order;
  for (const auto& [id, data] : env.variables()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<VarId>{4, 1, 2}));  // restoring order is kept
}

}  // namespace
}  // namespace qvm
