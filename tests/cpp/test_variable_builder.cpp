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
      // Rooms large enough to be made present ahead of the writes.
      {"large, all bounded", 60000, 60000},
      {"large, bounded into the middle", 60000, 30000},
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

// 12 record + 8 name + 8 per bound value of its own + 7.5 index: the
// values' table is neither grown a part at a time, which left up to half of
// it spare, nor left with the room for two values where one was needed.
TEST(VariableBuilder, AllBoundedLeaveNoSpareRoomForBounds) {
  constexpr std::size_t n = 180000;
  const std::vector<std::string> names = seven_byte_names(n);
  struct Case {
    const char* label;
    LazyBounds (*bounds)(std::size_t k);
    std::size_t bytes_per_variable;
  };
  const Case cases[] = {
      {"two values each",
       [](std::size_t k) { return LazyBounds::of(Bound::of(-1.0 - k % 5), Bound::of(10.0 + k % 3)); }, 44},
      {"the default lower bound",
       [](std::size_t k) { return LazyBounds::of(Bound::of(0), Bound::of(1.0 + k % 3)); }, 36},
      {"unbounded below, no value",
       [](std::size_t) { return LazyBounds::of(Bound::unbounded(), Bound::unbounded()); }, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<VariableSpec> specs = specs_of(names, n);
    for (std::size_t k = 0; k < n; ++k) specs[k].bounds = c.bounds(k);
    const ArcEnv env = create_variables(n, [&](std::size_t k) { return specs[k]; }, 7 * n);
    EXPECT_LE(env.read()->memory_bytes(), n * c.bytes_per_variable);
    for (std::size_t k = 0; k < n; k += 997) {
      const VarData data = env.read()->var_data(static_cast<VarId>(k));
      EXPECT_EQ(data.bounds, Bounds::resolve(specs[k].bounds, specs[k].vtype));
    }
  }
}

}  // namespace
}  // namespace qvm::translate
