// A reader's variables made a part at a time: the same environment as one
// batch, and no spare room for their bounds when all of them have some.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/environment_bulk.hpp"
#include "translate/variable_builder.hpp"

namespace qvm::translate {
namespace {

// n variables named y000000, y000001, ...; those at k >= bounded_until have
// their type's defaults.
std::vector<std::string> seven_byte_names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string digits = std::to_string(k);
    std::string name(7 - digits.size(), '0');
    name[0] = 'y';
    name += digits;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<VariableSpec> specs_of(const std::vector<std::string>& names, std::size_t bounded_until) {
  std::vector<VariableSpec> specs;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const LazyBounds bounds = k < bounded_until
                                  ? LazyBounds::of(Bound::of(-static_cast<double>(k % 5)), Bound::of(10.0 + k % 3))
                                  : LazyBounds::absent();
    specs.push_back(VariableSpec{names[k], k % 2 == 0 ? Vtype::Real : Vtype::Integer, bounds});
  }
  return specs;
}

TEST(VariableBuilder, PartsMakeTheSameEnvironmentAsOneBatch) {
  struct Case {
    const char* label;
    std::size_t count;
    std::size_t bounded_until;
  };
  const std::vector<Case> cases = {
      {"none bounded", 5000, 0},
      {"all bounded", 5000, 5000},
      {"the first part bounded, the rest not", 5000, 1024},
      {"bounded into the third part", 5000, 2500},
      {"one part", 700, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> names = seven_byte_names(c.count);
    const std::vector<VariableSpec> specs = specs_of(names, c.bounded_until);
    const ArcEnv parts = create_variables(specs.size(), [&](std::size_t k) { return specs[k]; }, 7 * specs.size());
    Environment whole;
    insert_variables(whole, specs);
    const auto read = parts.read();
    ASSERT_EQ(read->num_variables(), whole.num_variables());
    for (VarId id = 0; id < whole.num_variables(); ++id) {
      const VarData a = read->var_data(id);
      const VarData b = whole.var_data(id);
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.vtype, b.vtype);
      EXPECT_EQ(a.bounds, b.bounds);
    }
    EXPECT_EQ(read->names(), whole.names());
  }
}

// 16 record + 8 name + 24 bounds + 10 to 12 index: the bounds' table is not
// grown a part at a time, which left up to half of it spare.
TEST(VariableBuilder, AllBoundedLeaveNoSpareRoomForBounds) {
  constexpr std::size_t n = 180000;
  const std::vector<std::string> names = seven_byte_names(n);
  const std::vector<VariableSpec> specs = specs_of(names, n);
  const ArcEnv env = create_variables(n, [&](std::size_t k) { return specs[k]; }, 7 * n);
  EXPECT_LE(env.read()->memory_bytes(), n * 60);
}

}  // namespace
}  // namespace qvm::translate
