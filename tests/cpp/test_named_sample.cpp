// Turning a sample keyed by names into values by id.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/named_sample.hpp"
#include "core/var_ref.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

// Fixture whose environment holds binaries a and b and real r under ids 0 to 2; the expected
// vectors list one value per id, so they carry a fourth slot for the inverted b.
class NamedSample : public ::testing::Test {
 protected:
  NamedSample() {
    env.add_variable("a", Vtype::Binary, LazyBounds::absent());
    const VarRef b = env.add_variable("b", Vtype::Binary, LazyBounds::absent());
    env.add_variable("r", Vtype::Real, LazyBounds::absent());
    b.invert();  // "~b" under id 3
  }
  // Resolves the entries against a read view of the environment and lists the outcome by id.
  std::vector<double> values(const std::vector<NamedValue>& entries) const {
    return testing::listed(values_from_named_sample(*env.read(), entries));
  }
  ArcEnv env;
};

TEST_F(NamedSample, AnyOrderRepeatsAndInversions) {
  struct Case {
    const char* what;
    std::vector<NamedValue> entries;
    std::vector<double> expected;
  };
  // In "later value wins", a is set to 1 and then to 0, so slot 0 holds 0, and the inverted slot
  // holds 1 minus b's 0, that is 1.
  const std::vector<Case> cases = {
      {"environment order", {{"a", 1}, {"b", 0}, {"r", 2.5}}, {1, 0, 2.5, 1}},
      {"reversed", {{"r", 2.5}, {"b", 1}, {"a", 0}}, {0, 1, 2.5, 0}},
      {"later value wins", {{"a", 1}, {"b", 0}, {"a", 0}, {"r", -1}}, {0, 0, -1, 1}},
      {"own entry of an inverted one is ignored", {{"~b", 7}, {"a", 1}, {"b", 1}, {"r", 0}}, {1, 1, 0, 0}},
      {"unknown names are ignored", {{"zz", 9}, {"a", 1}, {"q", 3}, {"b", 0}, {"r", 0}}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values(c.entries), c.expected) << c.what;
  }
}

TEST_F(NamedSample, MissingValuesNameTheVariable) {
  // Each plain variable of the environment needs an entry: leaving out b, and then r, fails on
  // just that name.
  expect_model_error([&] { values({{"a", 1}, {"r", 0}}); }, "variable does not exist: b");
  expect_model_error([&] { values({{"b", 1}, {"a", 1}}); }, "variable does not exist: r");
  // A partner that is gone is named by its id.
  env.write()->remove_variable(1);
  expect_model_error([&] { values({{"a", 1}, {"r", 0}}); }, "variable does not exist: 1");
}

}  // namespace
}  // namespace qvm
