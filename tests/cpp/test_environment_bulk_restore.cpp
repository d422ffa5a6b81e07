// Bulk restoring (decoders): restore_variable_once gives what
// restore_variable gives, a refusal included, and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "core/environment.hpp"

namespace qvm {
namespace {

VarData binary(const std::string& name) {
  return VarData{Bounds::defaults(Vtype::Binary), name, std::nullopt, Vtype::Binary};
}

TEST(EnvironmentBulkRestore, SameResultAsSingleRestoring) {
  Environment bulk;
  bulk.reserve_variables(3);
  Environment single;
  for (Environment* env : {&bulk, &single}) {
    const bool use_once = env == &bulk;
    auto restore = [&](VarId id, const std::string& name) {
      return use_once ? env->restore_variable_once(id, binary(name)) : env->restore_variable(id, binary(name));
    };
    EXPECT_TRUE(restore(4, "a"));
    EXPECT_TRUE(restore(1, "b"));
    EXPECT_FALSE(restore(4, "c"));  // id taken: the name "c" must not stay behind
    EXPECT_FALSE(restore(9, "a"));  // name taken
    EXPECT_TRUE(restore(2, "c"));
  }
  EXPECT_EQ(bulk.num_variables(), 3u);
  EXPECT_EQ(bulk.next_idx(), 5u);
  EXPECT_EQ(bulk.names().size(), 3u);
  EXPECT_EQ(bulk.find_by_name("c"), std::optional<VarId>(2));
  EXPECT_EQ(bulk.var_data(4).name, "a");
  EXPECT_FALSE(bulk.contains(9));
  for (const auto& [id, data] : single.variables()) EXPECT_EQ(bulk.var_data(id).name, data.name);
  EXPECT_EQ(single.next_idx(), bulk.next_idx());
}

}  // namespace
}  // namespace qvm
