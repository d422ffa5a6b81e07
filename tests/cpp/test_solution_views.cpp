// Reads of one row of a solution check the row against what the solution
// holds now.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/solution_views.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

// Two samples over a Binary column x and a Real column r.
Solution two_samples() {
  Solution s;
  s.set_counts({3, 4});
  s.add_binary_column("x", std::vector<double>{1, 0}, std::nullopt);
  s.add_real_column("r", {2.5, -1.0});
  return s;
}

TEST(SolutionViews, ValueAtIsNothingPastEitherEnd) {
  const Solution s = two_samples();
  const struct {
    std::size_t row;
    std::size_t column;
    std::optional<double> number;
  } cases[] = {{0, 0, 1.0}, {1, 1, -1.0}, {0, 1, 2.5}, {2, 0, std::nullopt}, {0, 2, std::nullopt},
               {SIZE_MAX, SIZE_MAX, std::nullopt}};
  for (const auto& c : cases) {
    const std::optional<SampleValue> value = value_at(s, c.row, c.column);
    ASSERT_EQ(value.has_value(), c.number.has_value()) << c.row << ", " << c.column;
    if (value) {
      EXPECT_EQ(stored_number(*value), *c.number);
    }
  }
  EXPECT_FALSE(value_at(Solution(), 0, 0).has_value());
}

TEST(SolutionViews, RowReadsCheckTheRowWhileThereAreColumns) {
  Solution s = two_samples();
  EXPECT_EQ(row_text(s, 1), "[0, -1.0]");
  EXPECT_EQ(row_values(s, 0).size(), 2u);
  expect_model_error([&] { row_text(s, 2); }, "index out of bounds: 2, number of samples is 2");
  expect_model_error([&] { entry_at_row(s.counts(), 5); }, "index out of bounds: 5, number of samples is 2");
  EXPECT_EQ(entry_at_row(s.raw_energies(), 7), std::nullopt);  // absent: nothing to check

  EXPECT_EQ(flags_at_row(s.constraints(), 9), std::nullopt);
  s.set_constraint_flags("c", {true, false});
  EXPECT_EQ(flags_at_row(s.constraints(), 1), (std::vector<std::pair<std::string, bool>>{{"c", false}}));
  expect_model_error([&] { flags_at_row(s.constraints(), 2); },
                     "index out of bounds: 2, number of samples is 2");

  // Without columns, every row reads as an empty sample.
  s.remove_columns(std::vector<std::string>{"x", "r"});
  EXPECT_EQ(row_text(s, 5), "[]");
  EXPECT_TRUE(row_values(s, 5).empty());
}

}  // namespace
}  // namespace qvm
