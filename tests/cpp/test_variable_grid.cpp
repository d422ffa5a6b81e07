// Element counts, C order and element names of a variable array, including
// shapes whose product would wrap a 64-bit counter.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/variable_grid.hpp"

namespace qvm {
namespace {

struct CountCase {
  const char* label;
  std::vector<std::size_t> dims;
  std::optional<std::size_t> expected;
};

TEST(VariableGrid, ElementCount) {
  // kLimit is 2^32. A count equal to it is accepted, and any larger product gives nullopt. The
  // "zero wins" row is 2^35 times 0, so a zero dimension must yield 0 even when another dimension
  // alone is over the limit. The "wraps late" row is 2 times 2^31, which stays at 2^32, and then
  // times 2^32 gives 2^64. That wraps a 64-bit counter to 0, so the overflow has to be caught at
  // the step where it happens.
  constexpr std::size_t kLimit = std::size_t{1} << 32;
  const CountCase cases[] = {
      {"scalar shape", {}, 1},
      {"plain", {2, 3, 4}, 24},
      {"zero wins over a huge dimension", {kLimit * 8, 0}, 0},
      {"exactly the limit", {1 << 16, 1 << 16}, kLimit},
      {"one past the limit", {kLimit + 1}, std::nullopt},
      {"product past the limit", {1 << 16, (1 << 16) + 1}, std::nullopt},
      {"product that wraps 64 bits", {kLimit, kLimit}, std::nullopt},
      {"product that wraps 64 bits late", {2, kLimit / 2, kLimit}, std::nullopt},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(grid_element_count(c.dims), c.expected) << c.label;
  }
}

TEST(VariableGrid, VisitsIndicesInCOrderWithNames) {
  const std::vector<std::size_t> dims = {2, 3};
  std::vector<std::size_t> index(dims.size(), 0);
  std::vector<std::string> names;
  std::string name;
  // Six steps cover all 2×3 indices with the last position varying fastest. The sixth advance
  // carries out of both dimensions and brings the index back to all zeros.
  for (std::size_t i = 0; i < 6; ++i) {
    grid_element_name(name, "x", index, "_");
    names.push_back(name);
    advance_grid_index(index, dims);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x0_0", "x0_1", "x0_2", "x1_0", "x1_1", "x1_2"}));
  EXPECT_EQ(index, (std::vector<std::size_t>{0, 0}));  // wrapped after the last
  // An empty index gives the bare base name with no separator.
  grid_element_name(name, "base", {}, ",");
  EXPECT_EQ(name, "base");
}

}  // namespace
}  // namespace qvm
