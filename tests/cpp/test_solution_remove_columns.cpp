// Bulk column removal keeps the order of the other columns and every
// per-sample vector.
#include <gtest/gtest.h>

#include "core/solution.hpp"

namespace qvm {
namespace {

TEST(SolutionRemoveColumns, RemovesNamedColumnsInOnePassKeepingTheRest) {
  Solution s;
  s.set_counts({1, 2});
  for (const char* name : {"a", "b", "c", "d", "e"})
    s.add_binary_column(name, std::vector<double>{0, 1}, std::nullopt);
  s.set_obj_values(std::vector<double>{3.0, 4.0});
  const std::vector<std::string> names{"d", "missing", "b", "d"};
  EXPECT_EQ(s.remove_columns(names), 2u);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(s.num_rows(), 2u);
  EXPECT_EQ(*s.obj_values(), (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(s.remove_columns(std::vector<std::string>{"zz"}), 0u);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"a", "c", "e"}));
}

}  // namespace
}  // namespace qvm
