// Creating variables by type and name: the refusal of direct inverted
// binaries, and batches, which must end exactly as creating their variables
// one by one would: the same variables, and on a refusal the same error with
// the variables before the refused one created.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/var_ref.hpp"
#include "core/variable_batch.hpp"
#include "core/variable_grid.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::expect_model_error;

// Every type code is tried, and each type except InvertedBinary must pass without a throw. Its
// refusal must carry exactly the message below.
TEST(DirectCreation, OnlyInvertedBinaryIsRefused) {
  for (int code = 0; code < kVtypeCount; ++code) {
    const Vtype vtype = *vtype_from_code(code);
    if (vtype != Vtype::InvertedBinary) {
      EXPECT_NO_THROW(require_directly_creatable(vtype)) << vtype_text(vtype);
      continue;
    }
    expect_model_error([&] { require_directly_creatable(vtype); },
                       "unsupported operation: cannot create an inverted binary variable directly. Use the "
                       "'.inv` method or the '~' operator.");
  }
}

// The names by id and the next id: everything a batch may change.
struct EnvState {
  std::vector<std::pair<VarId, std::string>> variables;
  VarId next_idx;
  std::vector<std::pair<Vtype, Bounds>> records;  // in the order of `variables`
  // The defaulted equality compares all three fields, so a batch that differs from the reference
  // in ids, names, next id, types or bounds fails the comparison.
  bool operator==(const EnvState&) const = default;
};

// The gtest hook for printing an EnvState in failure messages prints ids and names only, so a
// difference only in records shows as two equal-looking states.
void PrintTo(const EnvState& state, std::ostream* out) {
  *out << "next id " << state.next_idx << ":";
  for (const auto& [id, name] : state.variables) *out << ' ' << id << '=' << name;
}

// The state is taken under one read guard, and variables and records are pushed together so that
// they stay in step.
EnvState state_of(const ArcEnv& env) {
  auto guard = env.read();
  EnvState state{{}, guard->next_idx(), {}};
  for (const auto& [id, data] : guard->variables()) {
    state.variables.emplace_back(id, data.name);
    state.records.emplace_back(data.vtype, data.bounds);
  }
  return state;
}

// The variables each batch meets: taken names, then the next id.
struct Existing {
  std::vector<std::string> existing;
  // When this is empty, the environment keeps its own next id after the existing names.
  std::optional<VarId> next_idx;
};

// The existing names are created first as Real with no bounds, taking ids from 0. Only then is the
// next id moved, so the variables of the batch start at next_idx while the existing ones keep low
// ids.
ArcEnv make_env(const Existing& setup) {
  ArcEnv env;
  for (const std::string& name : setup.existing) env.add_variable(name, Vtype::Real, LazyBounds::absent());
  if (setup.next_idx) env.write()->set_next_idx(*setup.next_idx);
  return env;
}

// The outcome of creating the variables: the final state, and the first
// error's message if there was one.
struct Outcome {
  EnvState state;
  std::optional<std::string> error;
};

// This is the reference. It stops at the first ModelError, and the state read then holds every
// variable made before the refused one, which is what the batch must leave behind.
Outcome one_by_one(const Existing& setup, const std::vector<std::string>& names, const VariableTemplate& t) {
  ArcEnv env = make_env(setup);
  try {
    for (const std::string& name : names) {
      // With fallback, a taken name yields a fallback-named variable instead of an error, so the
      // fallback rows fail only when that name is itself taken, or on a later refusal.
      if (t.with_fallback) {
        env.add_variable_with_fallback(name, t.vtype, t.bounds);
      } else {
        env.add_variable(name, t.vtype, t.bounds);
      }
    }
  } catch (const ModelError& error) {
    return Outcome{state_of(env), error.message()};
  }
  return Outcome{state_of(env), std::nullopt};
}

TEST(VariableBatch, EndsAsOneByOneCreation) {
  const VariableTemplate plain{Vtype::Binary, LazyBounds::absent(), false};
  const VariableTemplate fallback{Vtype::Binary, LazyBounds::absent(), true};
  const VariableTemplate bounded_binary{Vtype::Binary, LazyBounds::of(Bound::of(0.0), Bound::of(1.0)),
                                        false};
  const VariableTemplate half_integer{Vtype::Integer, LazyBounds::of(Bound::of(0.5), Bound::not_given()),
                                      true};
  const VariableTemplate half_integer_plain{Vtype::Integer,
                                            LazyBounds::of(Bound::of(0.5), Bound::not_given()), false};
  const VariableTemplate bounded_spin{Vtype::Spin, LazyBounds::of(Bound::not_given(), Bound::of(1.0)), false};
  const VariableTemplate bounded_inverted{Vtype::InvertedBinary,
                                          LazyBounds::of(Bound::of(-1.0), Bound::not_given()), true};
  // With the next id at UINT32_MAX - 2, the rows expect "a" and "b" to fit and a third name to
  // fail.
  const VarId near_end = UINT32_MAX - 2;  // two ids left
  struct Row {
    const char* label;
    Existing setup;
    std::vector<std::string> names;
    VariableTemplate variables;
    bool fails;
  };
  const std::vector<Row> rows = {
      {"fresh names", {{"y"}, std::nullopt}, {"x0", "x1", "x2"}, plain, false},
      {"an empty batch", {{"y"}, std::nullopt}, {}, plain, false},
      {"a taken name part way", {{"x1"}, std::nullopt}, {"x0", "x1", "x2"}, plain, true},
      {"a name repeated in the batch", {{}, std::nullopt}, {"x111", "x2", "x111"}, plain, true},
      {"a name against the rules part way", {{}, std::nullopt}, {"x0", "x-1"}, plain, true},
      {"an inverted name is against the rules, not taken", {{}, std::nullopt}, {"~y"}, plain, true},
      {"bounds refused for the type", {{}, std::nullopt}, {"x0", "x1"}, bounded_binary, true},
      {"a taken name before refused bounds", {{"x0"}, std::nullopt}, {"x0", "x1"}, bounded_binary, true},
      {"fallback for a taken name part way", {{"x1"}, std::nullopt}, {"x0", "x1", "x2"}, fallback, false},
      {"fallback for a name the batch took", {{}, std::nullopt}, {"y", "y"}, fallback, false},
      {"a third namesake meets the fallback name of the second", {{}, std::nullopt}, {"y", "y", "y"}, fallback,
       true},
      {"fallback name taken as well", {{"x1", Environment::fallback_name("x1", 0)}, std::nullopt},
       {"x0", "x1"}, fallback, true},
      {"fallback name the batch took first", {{}, std::nullopt}, {Environment::fallback_name("y", 1), "y", "y"},
       fallback, true},
      {"fallback before refused bounds", {{"x0"}, std::nullopt}, {"x0"}, half_integer, true},
      {"ids enough to the last", {{"y"}, near_end}, {"a", "b"}, plain, false},
      {"ids running out part way", {{"y"}, near_end}, {"a", "b", "c"}, plain, true},
      {"ids running out after a taken name", {{"b"}, near_end}, {"a", "b", "c"}, plain, true},
      {"ids running out with fallback", {{"b"}, near_end}, {"a", "b", "c"}, fallback, true},
      {"a taken name late", {{"x7"}, std::nullopt}, {"x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8"},
       plain, true},
      {"a name against the rules after a fallback name", {{"x0"}, std::nullopt}, {"x0", "x1", "1x", "x2"},
       fallback, true},
      {"non-whole integer bounds", {{}, std::nullopt}, {"n0", "n1"}, half_integer_plain, true},
      {"bounds refused for spins", {{"y"}, std::nullopt}, {"s0", "s1"}, bounded_spin, true},
      {"inverted binaries with bounds of their own", {{"i1"}, std::nullopt}, {"i0", "i1", "i2"},
       bounded_inverted, false},
  };
  // Each row's reference outcome is checked against its fails flag first, so a row with a wrong
  // expectation stops the test before the batch is compared.
  for (const Row& row : rows) {
    const Outcome expected = one_by_one(row.setup, row.names, row.variables);
    ASSERT_EQ(expected.error.has_value(), row.fails) << row.label << ": " << expected.error.value_or("");
    ArcEnv env = make_env(row.setup);
    // The state from before the batch gives the id the batch must return as its first.
    const EnvState before = state_of(env);
    try {
      const VarId first = add_variable_batch(env, row.names, row.variables);
      EXPECT_EQ(first, before.next_idx) << row.label;
      EXPECT_FALSE(expected.error) << row.label << ": created, one by one fails: " << *expected.error;
    } catch (const ModelError& error) {
      // A refusal must carry exactly the reference's first error message, not just any ModelError.
      EXPECT_EQ(std::optional<std::string>(error.message()), expected.error) << row.label;
    }
    // On a refusal too: the variables before the refused one are created.
    EXPECT_EQ(state_of(env), expected.state) << row.label;
  }
}

TEST(VariableBatch, GridNamesInCOrder) {
  ArcEnv env;
  // For {2, 2} with "_", the names follow C order, with the last index varying fastest.
  const VarId first = add_variable_grid(env, "x", {2, 2}, "_", VariableTemplate{});
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(state_of(env).variables,
            (std::vector<std::pair<VarId, std::string>>{{0, "x0_0"}, {1, "x0_1"}, {2, "x1_0"}, {3, "x1_1"}}));
  // Without a delimiter y1 then 10 and y11 then 0 are one name: the 11 rows
  // before the second stay created.
  expect_model_error([&] { add_variable_grid(env, "y", {12, 12}, "", VariableTemplate{}); },
                     "variable exists: y110");
  const EnvState after = state_of(env);
  // Row 11 column 0 gives "y11" + "0", the same name as row 1 column 10 ("y1" + "10"). Rows 0 to
  // 10 stay created, which makes 4 + 11 * 12 = 136 variables.
  ASSERT_EQ(after.variables.size(), 4u + 11 * 12);
  EXPECT_EQ(after.variables[4], (std::pair<VarId, std::string>{4, "y00"}));
  // The last variable created is row 10 column 11, with id 4 + 132 - 1 = 135.
  EXPECT_EQ(after.variables.back(), (std::pair<VarId, std::string>{4 + 11 * 12 - 1, "y1011"}));
  // The next id moves on only by the variables actually created, not by the whole grid.
  EXPECT_EQ(after.next_idx, 4u + 11 * 12);
}

}  // namespace
}  // namespace qvm
