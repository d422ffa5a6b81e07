// Bulk creation of variables: the same ids, records and first error as
// entering the variables one by one, and nothing changed on an error (or,
// asked for, the variables before the refused one entered).
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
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

// Every record as text, bounds bit for bit, in the environment's order.
std::vector<std::string> records_of(const Environment& env) {
  std::vector<std::string> out;
  for (const auto& [id, data] : env.variables()) {
    std::ostringstream record;
    const auto bits = [](const Bound& b) { return std::bit_cast<std::uint64_t>(b.value); };
    record << id << ' ' << data.name << ' ' << static_cast<int>(data.vtype) << ' '
           << static_cast<int>(data.bounds.lower.kind) << ':' << bits(data.bounds.lower) << ' '
           << static_cast<int>(data.bounds.upper.kind) << ':' << bits(data.bounds.upper) << ' '
           << (data.inverse ? std::to_string(*data.inverse) : "-");
    out.push_back(record.str());
    EXPECT_EQ(env.find_by_name(data.name), std::optional<VarId>(id));
  }
  return out;
}

// Random batches (names of every byte, repeats, names already taken, every
// type with given, default or invalid bounds, each side a value, unbounded
// or not given, values equal to the defaults or not by a bit) entered in
// bulk and one by one into environments whose ids are positions or not and
// that hold partners already: the same records, next id and first error; a
// refused batch leaves the environment as it was, while entered with
// insert_variables_before_refusal it ends as one by one entry does, the
// variables before the refused one in. Partners linked to the new records
// afterwards (to some twice) read back alike.
TEST(EnvironmentBulkInsert, RandomBatchesMatchOneByOneInsertion) {
  std::mt19937_64 rng(2024);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const Vtype vtypes[] = {Vtype::Binary, Vtype::InvertedBinary, Vtype::Spin, Vtype::Integer, Vtype::Real};
  const double values[] = {0.0, -0.0, 1.0, -1.0, 2.5, -7.0, 1e300,
                           std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  const auto side = [&](Bound missing) {
    switch (pick(4)) {
      case 0: return missing;
      case 1: return pick(2) == 0 ? Bound::not_given() : Bound::unbounded();
      default: return Bound::of(values[pick(std::size(values))]);
    }
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const bool shifted = round % 3 == 1;    // ids no longer positions
    const bool past_end = round % 3 == 2;  // ids positions, the new ones not
    const auto base = [&] {
      Environment env;
      env.insert_variable("taken", Vtype::Binary, LazyBounds::absent());
      if (shifted) {
        env.insert_variable("gone", Vtype::Real, LazyBounds::absent());
        env.insert_variable("kept", Vtype::Integer, LazyBounds::of(Bound::of(-2), Bound::of(3)));
        env.remove_variable(1);
        env.set_inverse(2, 0);  // a partner beside bounds of its own
      }
      env.invert_binary(0);
      if (past_end) env.remove_variable(env.insert_variable("last", Vtype::Real, LazyBounds::absent()));
      return env;
    };
    const std::size_t n = 1 + pick(round % 10 == 0 ? 3000 : 60);
    const bool faulty = round % 4 != 0;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) {
      std::string name = "n";
      name += std::to_string(k);
      if (pick(3) == 0) name += "_(a,b)";
      if (faulty && pick(n) == 0) {
        const std::size_t at = pick(name.size() + 1);
        if (at == name.size()) {
          name.push_back(static_cast<char>(pick(256)));
        } else {
          name[at] = static_cast<char>(pick(256));
        }
      }
      if (faulty && pick(2 * n) == 0) name = pick(2) == 0 ? "taken" : (k > 0 ? names[pick(k)] : "");
      names.push_back(std::move(name));
    }
    std::vector<VariableSpec> specs;
    for (std::size_t k = 0; k < n; ++k) {
      const Vtype vtype = vtypes[pick(5)];
      LazyBounds bounds = LazyBounds::absent();
      const bool bounded = (vtype == Vtype::Integer || vtype == Vtype::Real || vtype == Vtype::InvertedBinary)
                               ? pick(2) == 0
                               : faulty && pick(4 * n) == 0;
      if (bounded) {
        const Bound lower = side(Bound::not_given());
        const Bound upper = side(Bound::unbounded());
        bounds = LazyBounds::of(lower, upper);
      }
      specs.push_back(VariableSpec{names[k], vtype, bounds});
    }

    Environment single = base();
    const std::size_t before = single.num_variables();
    std::optional<std::string> expected_error;
    try {
      for (const VariableSpec& s : specs) single.insert_variable(std::string(s.name), s.vtype, s.bounds);
    } catch (const ModelError& e) {
      expected_error = e.what();
    }
    Environment kept = base();
    std::optional<std::string> kept_error;
    try {
      insert_variables_before_refusal(kept, specs);
    } catch (const ModelError& e) {
      kept_error = e.what();
    }
    EXPECT_EQ(kept_error, expected_error);
    EXPECT_EQ(records_of(kept), records_of(single));
    EXPECT_EQ(kept.names(), single.names());
    EXPECT_EQ(kept.next_idx(), single.next_idx());
    EXPECT_EQ(kept.dense_end(), kept.num_variables() == kept.next_idx() ? kept.next_idx() : 0u);
    Environment bulk = base();
    const std::vector<std::string> untouched = records_of(bulk);
    std::optional<std::string> error;
    try {
      insert_variables(bulk, specs);
    } catch (const ModelError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, expected_error);
    if (expected_error) {
      EXPECT_EQ(records_of(bulk), untouched);
      EXPECT_EQ(bulk.names().size(), before);
      EXPECT_EQ(bulk.next_idx(), base().next_idx());
      // Still whole: the batch without its faulty tail goes in.
      const std::size_t good = single.num_variables() - before;
      EXPECT_NO_THROW(insert_variables(bulk, std::span(specs).first(good)));
      while (single.num_variables() > before + good) single.remove_variable(single.variables().back().first);
    }
    EXPECT_EQ(records_of(bulk), records_of(single));
    for (std::size_t links = pick(n / 2 + 2); links > 0; --links) {
      const VarId id = single.variables().nth(pick(single.num_variables()))->first;
      const VarId partner = pick(8) == 0 ? UINT32_MAX : static_cast<VarId>(pick(single.next_idx()));
      single.set_inverse(id, partner);
      bulk.set_inverse(id, partner);
    }
    EXPECT_EQ(records_of(bulk), records_of(single));
    EXPECT_EQ(bulk.names(), single.names());
    EXPECT_EQ(bulk.dense_end(), bulk.num_variables() == bulk.next_idx() ? bulk.next_idx() : 0u);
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
