// Bulk creation of variables: the same ids, records and first error as
// entering the variables one by one, and nothing changed on an error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/environment_bulk.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

const LazyBounds kSpinBounds = LazyBounds::of(Bound::of(0), Bound::of(1));

// Many names, enough for the bulk path's sorting to take its large-input way.
std::vector<std::string> many_names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < n; ++k) {
    std::string name = "v";
    name += std::to_string((k * 7919) % n);
    names.push_back(std::move(name));
  }
  return names;
}

struct Outcome {
  std::optional<std::string> error;
  std::vector<std::string> names;  // in id order
  VarId next_idx = 0;
};

Environment with_existing() {
  Environment env;
  env.insert_variable("taken", Vtype::Binary, LazyBounds::absent());
  return env;
}

Outcome outcome(const Environment& env, std::optional<std::string> error) {
  Outcome out{std::move(error), {}, env.next_idx()};
  for (const auto& [id, data] : env.variables()) {
    out.names.emplace_back(data.name);
    EXPECT_EQ(env.find_by_name(data.name), std::optional<VarId>(id));
  }
  EXPECT_EQ(env.names().size(), env.num_variables());
  return out;
}

Outcome one_by_one(const std::vector<VariableSpec>& specs) {
  Environment env = with_existing();
  std::optional<std::string> error;
  const std::size_t before = env.num_variables();
  try {
    for (const VariableSpec& s : specs) env.insert_variable(std::string(s.name), s.vtype, s.bounds);
  } catch (const ModelError& e) {
    error = e.what();
    // One by one leaves the earlier variables in: take them out again to
    // compare with the all-or-nothing bulk path.
    while (env.num_variables() > before) env.remove_variable(env.variables().back().first);
    return Outcome{error, {"taken"}, 1};
  }
  return outcome(env, error);
}

Outcome in_bulk(const std::vector<VariableSpec>& specs) {
  Environment env = with_existing();
  std::optional<std::string> error;
  try {
    EXPECT_EQ(insert_variables(env, specs), 1u);
  } catch (const ModelError& e) {
    error = e.what();
  }
  return outcome(env, error);
}

struct Case {
  const char* label;
  std::size_t size;
  // Changes to the k-th spec: a name, or Spin with bounds (invalid bounds).
  std::vector<std::pair<std::size_t, std::string>> renamed;
  std::vector<std::size_t> bad_bounds;
};

TEST(EnvironmentBulkInsert, SameIdsRecordsAndFirstErrorAsOneByOne) {
  const std::vector<Case> cases = {
      {"all new, few", 5, {}, {}},
      {"all new, many", 5000, {}, {}},
      {"repeated among the new", 5000, {{4000, "v2919"}, {30, "z"}, {4500, "z"}}, {}},
      {"name of an existing variable", 5000, {{2500, "taken"}}, {}},
      {"invalid name after a repeat", 5000, {{100, "v0"}, {50, "_bad"}}, {}},
      {"invalid name before a repeat", 5000, {{10, "1bad"}, {400, "v0"}}, {}},
      {"repeat and invalid bounds on one variable", 5000, {{300, "v0"}}, {300}},
      {"invalid bounds before a repeat", 5000, {{300, "v0"}}, {200}},
      {"invalid bounds alone", 3000, {}, {2999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> names = many_names(c.size);
    for (const auto& [k, name] : c.renamed) names[k] = name;
    std::vector<VariableSpec> specs;
    for (const std::string& name : names) specs.push_back(VariableSpec{name, Vtype::Binary, LazyBounds::absent()});
    for (std::size_t k : c.bad_bounds) specs[k] = VariableSpec{names[k], Vtype::Spin, kSpinBounds};
    const Outcome expected = one_by_one(specs);
    const Outcome got = in_bulk(specs);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.names, expected.names);
    EXPECT_EQ(got.next_idx, expected.next_idx);
  }
}

TEST(EnvironmentBulkInsert, RecordsHoldTypesAndResolvedBounds) {
  Environment env;
  const std::vector<VariableSpec> specs = {
      {"b", Vtype::Binary, LazyBounds::absent()},
      {"i", Vtype::Integer, LazyBounds::of(Bound::of(-3), Bound::of(7))},
      {"r", Vtype::Real, LazyBounds::absent()},
  };
  EXPECT_EQ(insert_variables(env, specs), 0u);
  EXPECT_EQ(insert_variables(env, std::vector<VariableSpec>{{"s", Vtype::Spin, LazyBounds::absent()}}), 3u);
  for (VarId id = 0; id < 4; ++id) {
    const VarData& data = env.var_data(id);
    const Vtype vtype = id < 3 ? specs[id].vtype : Vtype::Spin;
    EXPECT_EQ(data.vtype, vtype);
    EXPECT_EQ(data.bounds, Bounds::resolve(id < 3 ? specs[id].bounds : LazyBounds::absent(), vtype));
    EXPECT_FALSE(data.inverse.has_value());
  }
  EXPECT_EQ(env.next_idx(), 4u);
  EXPECT_EQ(env.dense_end(), 4u);
}

}  // namespace
}  // namespace qvm
