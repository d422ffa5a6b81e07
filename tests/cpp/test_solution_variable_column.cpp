// A variable's values stored as a column of its type's kind; an
// InvertedBinary variable stores nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/solution_variable_column.hpp"

namespace qvm {
namespace {

TEST(SolutionVariableColumn, StoresTheKindOfTheTypeAndReplacesByName) {
  Solution s;
  s.set_counts({1, 1});
  EXPECT_TRUE(put_variable_column(s, "x", Vtype::Integer, {3.0, -2.0}));
  EXPECT_TRUE(put_variable_column(s, "y", Vtype::Spin, {1.0, -1.0}));
  EXPECT_EQ(s.samples().at("x").kind(), SampleKind::Integer);
  EXPECT_EQ(s.sample_value(1, SampleKey(std::string("x"))), SampleValue::integer(-2));
  EXPECT_EQ(s.sample_value(1, SampleKey(std::string("y"))), SampleValue::spin(-1));

  EXPECT_TRUE(put_variable_column(s, "x", Vtype::Real, {0.5, 1.5}));
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s.sample_value(0, SampleKey(std::string("x"))), SampleValue::real_value(0.5));
}

TEST(SolutionVariableColumn, InvertedBinaryHasNoColumn) {
  Solution s;
  s.set_counts({1});
  EXPECT_FALSE(put_variable_column(s, "z", Vtype::InvertedBinary, {1.0}));
  EXPECT_EQ(s.num_columns(), 0u);
}

TEST(SolutionVariableColumn, RefusedValueLeavesTheSolutionUnchanged) {
  Solution s;
  s.set_counts({1});
  EXPECT_TRUE(put_variable_column(s, "b", Vtype::Binary, {1.0}));
  EXPECT_ANY_THROW(put_variable_column(s, "b", Vtype::Binary, {0.5}));
  EXPECT_EQ(s.sample_value(0, SampleKey(std::string("b"))), SampleValue::binary(1));
}

}  // namespace
}  // namespace qvm
