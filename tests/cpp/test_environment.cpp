/*
 * Exercises the variable environment: ArcEnv is a handle whose copies share one Environment,
 * reached through read() and write(), while deep_clone and clone_with_new_id give an independent
 * one with a fresh environment id. Variable ids come from next_idx, which only grows, so removal
 * leaves gaps and a freed name returns under a new id. Names are checked before bounds, and bounds
 * are resolved per vtype by Bounds::resolve. Inversion links a Binary variable to an
 * InvertedBinary partner in both directions. A lock-free dense range answers existence only while
 * every id below next_idx is stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"
#include "core_test_util.hpp"
#include "util/sqids.hpp"

namespace qvm {
namespace {

using testing::expect_internal_fault;
using testing::expect_model_error;

// Infinity given as a value is distinct from Bound::unbounded(): an Integer side of kInf or kNan
// is refused, while the unbounded kind passes.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Names in the environment's iteration order, which the removal tests use to show that survivors
// keep their insertion order.
std::vector<std::string> names_of(const ArcEnv& env) {
  std::vector<std::string> out;
  for (const VarRef& v : env.variables()) out.push_back(v.name());
  return out;
}

// Environment ids share one counter across construction and deep_clone, so nothing else may create
// an environment between these lines.
TEST(Environment, IdsComeFromOneCounter) {
  ArcEnv a;
  ArcEnv b;
  EXPECT_EQ(b.id(), a.id() + 1);
  ArcEnv c = a.deep_clone();
  EXPECT_EQ(c.id(), b.id() + 1);
  ArcEnv copy = a;  // a handle copy is the same environment
  EXPECT_EQ(copy.id(), a.id());
  // The variable added through the copy shows up in a, because both handles reach the same
  // environment.
  copy.add_variable("x", Vtype::Binary, LazyBounds::absent());
  EXPECT_EQ(a.num_variables(), 1u);
}

TEST(Environment, IdsAreNeverReusedAndOrderSurvivesRemoval) {
  ArcEnv env;
  EXPECT_EQ(env.add_variable("a", Vtype::Binary, LazyBounds::absent()).id(), 0u);
  EXPECT_EQ(env.add_variable("b", Vtype::Binary, LazyBounds::absent()).id(), 1u);
  EXPECT_EQ(env.add_variable("c", Vtype::Binary, LazyBounds::absent()).id(), 2u);
  // Removing id 1 does not lower next_idx, so d gets 3 and next_idx ends at 4 after four
  // insertions.
  env.write()->remove_variable(1);
  EXPECT_EQ(env.add_variable("d", Vtype::Binary, LazyBounds::absent()).id(), 3u);
  EXPECT_EQ(names_of(env), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(env.num_variables(), 3u);
  EXPECT_EQ(env.read()->next_idx(), 4u);
  // The removed name is free again, under a new id.
  EXPECT_EQ(env.add_variable("b", Vtype::Real, LazyBounds::absent()).id(), 4u);
  // Removing an id that is already gone is an internal fault, not a user-facing model error.
  expect_internal_fault([&] { env.write()->remove_variable(1); });
}

TEST(Environment, NameRules) {
  const char* start = "must start with an alphabetic character.";
  const char* chars = "must only contain alphanumeric characters, '_', ',', ')' or '('";
  struct Case {
    std::string name;
    const char* reason;  // nullptr: accepted
  };
  // The split literal keeps 'a' out of the hex escape, which would otherwise swallow it; bytes
  // outside ASCII fail the start rule first and the character rule later.
  const Case cases[] = {
      {"x1", nullptr}, {"x_1", nullptr}, {"x(1,2)", nullptr}, {"A", nullptr}, {"", start},
      {"1x", start},   {"_x", start},    {"\xc3\xa9" "a", start}, {"~x", start},  {"x-1", chars},
      {"x y", chars},  {"x\xc3\xa9", chars}, {"x.y", chars},
  };
  ArcEnv env;
  for (const Case& c : cases) {
    if (c.reason == nullptr) {
      EXPECT_NO_THROW(env.add_variable(c.name, Vtype::Binary, LazyBounds::absent())) << c.name;
    } else {
      expect_model_error([&] { env.add_variable(c.name, Vtype::Binary, LazyBounds::absent()); },
                         "variable name '" + c.name + "' invalid: " + c.reason);
    }
  }
  // Only the four accepted names went in; each refused name left nothing behind.
  EXPECT_EQ(env.num_variables(), 4u);
}

// Defaults are [0,1] for Binary and InvertedBinary, [-1,1] for Spin, and [0, unbounded] for
// Integer and Real. Binary and Spin refuse any given bounds, even two not_given sides or their own
// defaults. A not_given lower side becomes 0, and a not_given upper side becomes unbounded, except
// for InvertedBinary, where it becomes 1: (-1, unset) resolves to (-1, 1). Real keeps lower above
// upper, as in (5, 1).
TEST(Bounds, Resolution) {
  const auto v = Bound::of;
  const Bound inf = Bound::unbounded();
  const Bound unset = Bound::not_given();
  struct Case {
    Vtype vtype;
    LazyBounds request;
    std::optional<Bounds> expected;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Vtype::Binary, LazyBounds::absent(), Bounds{v(0), v(1)}, ""},
      {Vtype::InvertedBinary, LazyBounds::absent(), Bounds{v(0), v(1)}, ""},
      {Vtype::Spin, LazyBounds::absent(), Bounds{v(-1), v(1)}, ""},
      {Vtype::Integer, LazyBounds::absent(), Bounds{v(0), inf}, ""},
      {Vtype::Real, LazyBounds::absent(), Bounds{v(0), inf}, ""},
      {Vtype::Binary, LazyBounds::of(unset, unset), std::nullopt, "invalid bounds: cannot set bounds for vtype Binary"},
      {Vtype::Binary, LazyBounds::of(v(0), v(1)), std::nullopt, "invalid bounds: cannot set bounds for vtype Binary"},
      {Vtype::Spin, LazyBounds::of(v(-1), v(1)), std::nullopt, "invalid bounds: cannot set bounds for vtype Spin"},
      {Vtype::Integer, LazyBounds::of(v(0.5), unset), std::nullopt,
       "invalid bounds: Invalid lower bound for integer variable."},
      {Vtype::Integer, LazyBounds::of(unset, v(2.5)), std::nullopt,
       "invalid bounds: Invalid upper bound for integer variable."},
      {Vtype::Integer, LazyBounds::of(v(0.5), v(2.5)), std::nullopt,
       "invalid bounds: Invalid lower and upper bound for integer variable."},
      {Vtype::Integer, LazyBounds::of(unset, v(kInf)), std::nullopt,
       "invalid bounds: Invalid upper bound for integer variable."},
      {Vtype::Integer, LazyBounds::of(v(kNan), inf), std::nullopt,
       "invalid bounds: Invalid lower bound for integer variable."},
      {Vtype::Integer, LazyBounds::of(inf, v(2.5)), std::nullopt,
       "invalid bounds: Invalid upper bound for integer variable."},
      {Vtype::Integer, LazyBounds::of(inf, v(3)), Bounds{inf, v(3)}, ""},
      {Vtype::Integer, LazyBounds::of(inf, inf), Bounds{inf, inf}, ""},
      {Vtype::Integer, LazyBounds::of(unset, v(10)), Bounds{v(0), v(10)}, ""},
      {Vtype::Real, LazyBounds::of(v(5), v(1)), Bounds{v(5), v(1)}, ""},
      {Vtype::Real, LazyBounds::of(v(-5), unset), Bounds{v(-5), inf}, ""},
      {Vtype::Real, LazyBounds::of(v(-kInf), v(kInf)), Bounds{v(-kInf), v(kInf)}, ""},
      {Vtype::InvertedBinary, LazyBounds::of(v(2), v(3)), Bounds{v(2), v(3)}, ""},
      {Vtype::InvertedBinary, LazyBounds::of(v(-1), unset), Bounds{v(-1), v(1)}, ""},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(Bounds::resolve(c.request, c.vtype), *c.expected) << vtype_text(c.vtype);
    } else {
      expect_model_error([&] { Bounds::resolve(c.request, c.vtype); }, c.error);
    }
  }
  // A NaN side never equals anything, not even itself.
  EXPECT_FALSE(Bound::of(kNan) == Bound::of(kNan));
  // Bound equality follows double comparison, so -0.0 equals 0.0.
  EXPECT_TRUE(Bound::of(-0.0) == Bound::of(0.0));
}

TEST(Environment, InsertionChecksComeBeforeBounds) {
  ArcEnv env;
  env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  // The name clash is reported even though the Binary bounds are also invalid, so the existence
  // check runs first.
  expect_model_error([&] { env.add_variable("x", Vtype::Binary, LazyBounds::of(Bound::of(0), Bound::of(1))); },
                     "variable exists: x");
  expect_model_error([&] { env.add_variable("y", Vtype::Spin, LazyBounds::of(Bound::of(0), Bound::of(1))); },
                     "invalid bounds: cannot set bounds for vtype Spin");
  EXPECT_EQ(env.num_variables(), 1u);  // nothing changed by the failures
  // Failed insertions consume no id, so next_idx stays at 1.
  EXPECT_EQ(env.read()->next_idx(), 1u);
}

TEST(Environment, FallbackName) {
  ArcEnv env;
  env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef derived = env.add_variable_with_fallback("x", Vtype::Integer, LazyBounds::absent());
  // A taken name falls back to the name, an underscore and sqids_encode_one(0). The next line pins
  // that text so that a change in the encoder is caught.
  EXPECT_EQ(derived.name(), "x_" + sqids_encode_one(0));
  EXPECT_EQ(derived.name(), "x_bM");
  EXPECT_EQ(derived.vtype(), Vtype::Integer);
  // A second fallback for x derives the same x_bM, which now exists, so the call fails instead of
  // trying another suffix.
  expect_model_error([&] { env.add_variable_with_fallback("x", Vtype::Integer, LazyBounds::absent()); },
                     "variable exists: x_bM");
  // A free name is taken as it is; bounds are checked on the derived attempt.
  EXPECT_EQ(env.add_variable_with_fallback("y", Vtype::Real, LazyBounds::absent()).name(), "y");
  // y is taken, so the bounds error comes from the derived attempt.
  expect_model_error(
      [&] { env.add_variable_with_fallback("y", Vtype::Binary, LazyBounds::of(Bound::of(0), Bound::of(1))); },
      "invalid bounds: cannot set bounds for vtype Binary");
  expect_model_error([&] { env.add_variable_with_fallback("1y", Vtype::Real, LazyBounds::absent()); },
                     "variable name '1y' invalid: must start with an alphabetic character.");
}

TEST(Environment, Inversion) {
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef s = env.add_variable("s", Vtype::Spin, LazyBounds::absent());
  VarRef z = env.add_variable("z", Vtype::Integer, LazyBounds::absent());
  // Inverting creates one partner named with a leading '~', typed InvertedBinary with [0,1], and
  // links both records to each other.
  VarRef nx = x.invert();
  EXPECT_EQ(nx.name(), "~x");
  EXPECT_EQ(nx.vtype(), Vtype::InvertedBinary);
  EXPECT_EQ(nx.bounds(), (Bounds{Bound::of(0), Bound::of(1)}));
  EXPECT_EQ(nx.inverse(), x.id());
  EXPECT_EQ(x.inverse(), nx.id());
  EXPECT_EQ(x.invert().id(), nx.id());  // no new variable
  EXPECT_EQ(nx.invert().id(), x.id());
  // The count is x, s, z and ~x; repeated inversions reuse the existing partner.
  EXPECT_EQ(env.num_variables(), 4u);
  expect_model_error([&] { s.invert(); }, "unsupported operation: not");
  expect_model_error([&] { z.invert(); }, "unsupported operation: not");
  expect_model_error([&] { VarRef(env, 99).invert(); }, "variable does not exist: 99");
  // Calling invert_binary directly gives a different message than VarRef::invert for the same Spin
  // variable.
  expect_model_error([&] { env.write()->invert_binary(s.id()); }, "invalid inversion: vtype Spin cannot be inverted");

  // A removed partner: the link stays and its accessors fail.
  env.write()->remove_variable(nx.id());
  VarRef gone = x.invert();
  EXPECT_EQ(gone.id(), nx.id());
  // Each accessor reports the stale partner id rather than a name.
  expect_model_error([&] { gone.name(); }, "variable does not exist: " + std::to_string(nx.id()));
  expect_model_error([&] { gone.vtype(); }, "variable does not exist: " + std::to_string(nx.id()));
  expect_model_error([&] { gone.bounds(); }, "variable does not exist: " + std::to_string(nx.id()));
  expect_model_error([&] { gone.check_exists(); }, "variable does not exist: " + std::to_string(nx.id()));

  // A taken "~" name.
  ArcEnv env2;
  VarRef y = env2.add_variable("y", Vtype::Binary, LazyBounds::absent());
  // restore_variable_once skips the name rules, so it can plant "~y" (as a Real at id 7) ahead of
  // y's own inversion.
  env2.write()->restore_variable_once(7, VarData{Bounds::defaults(Vtype::Real), "~y", std::nullopt, Vtype::Real});
  expect_model_error([&] { y.invert(); }, "variable exists: ~y");
}

TEST(Environment, LookupsByName) {
  ArcEnv env;
  env.add_variable("a", Vtype::Real, LazyBounds::absent());
  env.add_variable("b", Vtype::Spin, LazyBounds::absent());
  EXPECT_EQ(env.get_variable("b").id(), 1u);
  EXPECT_EQ(env.vtype_by_name("b"), Vtype::Spin);
  expect_model_error([&] { env.get_variable("q"); }, "variable does not exist: q");
  expect_model_error([&] { env.vtype_by_name("q"); }, "variable does not exist: q");
  // Names compare by their ids: a is 0 and b is 1.
  EXPECT_TRUE(env.compare_names_by_id("a", "b"));
  EXPECT_FALSE(env.compare_names_by_id("b", "a"));
  // An unknown name here is an internal fault, whereas get_variable reports a model error.
  expect_internal_fault([&] { env.compare_names_by_id("a", "q"); });
}

TEST(Environment, RenameFreesTheOldName) {
  ArcEnv env;
  env.add_variable("a", Vtype::Integer, LazyBounds::absent());
  env.add_variable("b", Vtype::Binary, LazyBounds::absent());
  // Renaming to a taken name or to the same name returns false and changes nothing.
  EXPECT_FALSE(env.write()->rename_variable(0, "b"));  // taken: nothing changes
  EXPECT_FALSE(env.write()->rename_variable(0, "a"));
  // Renaming skips the name rules, so " 0" is accepted.
  EXPECT_TRUE(env.write()->rename_variable(0, " 0"));  // past the name rules
  EXPECT_FALSE(env.contains_name("a"));
  EXPECT_EQ(env.get_variable(" 0").id(), 0u);
  // The freed "a" goes to a new variable with the next id, 2, while id 0 keeps the name " 0".
  EXPECT_EQ(env.add_variable("a", Vtype::Binary, LazyBounds::absent()).id(), 2u);
  env.write()->remove_variable(0);
  EXPECT_EQ(env.get_variable("a").id(), 2u);
  EXPECT_FALSE(env.contains_name(" 0"));
  expect_model_error([&] { env.write()->rename_variable(0, "c"); }, "variable does not exist: 0");
}

TEST(Environment, EqualContents) {
  ArcEnv a;
  ArcEnv b;
  a.add_variable("x", Vtype::Binary, LazyBounds::absent());
  a.add_variable("r", Vtype::Real, LazyBounds::of(Bound::of(-2), Bound::unbounded()));
  b.add_variable("r", Vtype::Real, LazyBounds::of(Bound::of(-2), Bound::unbounded()));
  b.add_variable("x", Vtype::Binary, LazyBounds::absent());
  // Contents match although x and r hold swapped ids in a and b, so the comparison ignores ids and
  // insertion order.
  EXPECT_TRUE(a.equal_contents(b));
  EXPECT_TRUE(b.equal_contents(a));
  b.add_variable("y", Vtype::Binary, LazyBounds::absent());
  EXPECT_FALSE(a.equal_contents(b));

  ArcEnv c;
  c.add_variable("x", Vtype::Binary, LazyBounds::absent());
  c.add_variable("r", Vtype::Real, LazyBounds::of(Bound::of(-3), Bound::unbounded()));
  EXPECT_FALSE(a.equal_contents(c));  // bounds differ
  ArcEnv d;
  d.add_variable("x", Vtype::Binary, LazyBounds::absent());
  d.add_variable("r", Vtype::Integer, LazyBounds::of(Bound::of(-2), Bound::unbounded()));
  EXPECT_FALSE(a.equal_contents(d));  // types differ

  // A NaN bound: a different environment never matches, but an environment
  // is always equal to itself (same id).
  ArcEnv n;
  n.add_variable("w", Vtype::Real, LazyBounds::of(Bound::of(kNan), Bound::unbounded()));
  EXPECT_TRUE(n.equal_contents(n));
  ArcEnv n_handle = n;
  EXPECT_TRUE(n_handle.equal_contents(n));
  // The clone's NaN bound compares unequal, and the clone has a new id, so the shortcut for the
  // same environment does not apply.
  EXPECT_FALSE(n.equal_contents(n.deep_clone()));
}

TEST(Environment, DeepCloneIsIndependent) {
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  x.invert();
  env.add_variable("z", Vtype::Integer, LazyBounds::of(Bound::of(-4), Bound::of(9)));
  env.write()->remove_variable(0);
  ArcEnv copy = env.deep_clone();
  // The clone keeps variable ids, gaps, inverse links and next_idx, but takes a new environment
  // id.
  EXPECT_NE(copy.id(), env.id());
  EXPECT_EQ(names_of(copy), names_of(env));
  EXPECT_EQ(copy.get_variable("z").id(), 2u);
  // ~x still points at removed id 0; the stale link is copied too.
  EXPECT_EQ(copy.get_variable("~x").inverse(), 0u);
  EXPECT_EQ(copy.read()->next_idx(), env.read()->next_idx());
  copy.add_variable("extra", Vtype::Real, LazyBounds::absent());
  EXPECT_EQ(env.num_variables(), 2u);
  // extra took id 3 in the copy only.
  EXPECT_FALSE(env.read()->contains(3));
  EXPECT_TRUE(env.equal_contents(env.deep_clone()));
}

// Bulk removal gives what removing one by one gives: survivors in order,
// names freed, next_idx kept; absent ids and repeats are ignored.
TEST(Environment, BulkRemovalEqualsOneByOne) {
  struct Case {
    std::vector<VarId> gone;
    std::size_t removed;
  };
  // Duplicates and absent ids are ignored; removed counts the distinct ids that were present.
  const Case cases[] = {
      {{}, 0}, {{3}, 1}, {{0, 2, 4}, 3}, {{4, 0, 2, 2, 0}, 3}, {{1, 99, 1}, 1}, {{0, 1, 2, 3, 4, 5}, 6},
  };
  for (const Case& c : cases) {
    Environment bulk;
    Environment single;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
      bulk.insert_variable(name, Vtype::Binary, LazyBounds::absent());
      single.insert_variable(name, Vtype::Binary, LazyBounds::absent());
    }
    EXPECT_EQ(bulk.remove_variables(c.gone), c.removed);
    for (VarId id : c.gone) {
      // The one-by-one path checks contains first, because removing an absent id is an internal
      // fault.
      if (single.contains(id)) single.remove_variable(id);
    }
    std::vector<std::pair<VarId, std::string>> a, b;
    for (const auto& [id, data] : bulk.variables()) a.emplace_back(id, data.name);
    for (const auto& [id, data] : single.variables()) b.emplace_back(id, data.name);
    EXPECT_EQ(a, b);
    EXPECT_EQ(bulk.names(), single.names());
    EXPECT_EQ(bulk.next_idx(), 6u);
    // dense_end is 6 while nothing is removed and 0 after any removal, since next_idx stays 6 and
    // a gap opens.
    EXPECT_EQ(bulk.dense_end(), c.removed == 0 ? 6u : 0u);
  }
  // Sparse ids (a decoded environment) go through the sorted look-up.
  Environment sparse;
  // Restoring ids 7 and 4000000000 leaves the ids sparse, far from positions.
  ASSERT_TRUE(sparse.restore_variable_once(7, VarData{Bounds::defaults(Vtype::Binary), "p", std::nullopt, Vtype::Binary}));
  ASSERT_TRUE(sparse.restore_variable_once(4000000000u,
                                      VarData{Bounds::defaults(Vtype::Binary), "q", std::nullopt, Vtype::Binary}));
  const std::vector<VarId> gone{4000000000u, 5};
  // Id 5 was never stored, so only one removal counts.
  EXPECT_EQ(sparse.remove_variables(gone), 1u);
  EXPECT_TRUE(sparse.contains(7));
  EXPECT_FALSE(sparse.find_by_name("q"));
}

// An environment holding the last id (or told to count from it) refuses new
// variables and inversions with an error naming the limit, and adds nothing.
TEST(Environment, UsedUpIdsAreRefused) {
  const std::string message =
      "unsupported operation: the environment has no variable ids left (ids are below 4294967295)";
  Environment full;
  // One environment holds UINT32_MAX itself; the other is only told to count from it. Both have no
  // id left below the limit.
  ASSERT_TRUE(full.restore_variable_once(UINT32_MAX,
                                    VarData{Bounds::defaults(Vtype::Binary), "x", std::nullopt, Vtype::Binary}));
  Environment counted;
  ASSERT_TRUE(counted.restore_variable_once(0, VarData{Bounds::defaults(Vtype::Binary), "x", std::nullopt, Vtype::Binary}));
  counted.set_next_idx(UINT32_MAX);
  for (Environment* env : {&full, &counted}) {
    const VarId x = *env->find_by_name("x");
    expect_model_error([&] { env->insert_variable("y", Vtype::Real, LazyBounds::absent()); }, message);
    // Inversion needs a new id for the partner, so it is refused too, and x gets no inverse link.
    expect_model_error([&] { env->invert_binary(x); }, message);
    EXPECT_EQ(env->num_variables(), 1u);
    EXPECT_FALSE(env->find_by_name("y"));
    EXPECT_FALSE(env->find_by_name("~x"));
    EXPECT_FALSE(env->var_data(x).inverse);
  }
}

TEST(Environment, StructuralEqAndRestore) {
  Environment a;
  a.insert_variable("x", Vtype::Binary, LazyBounds::absent());
  EXPECT_TRUE(Environment::eq(a, a));
  Environment b = a.clone_with_new_id();
  // eq includes the environment id, so a clone with identical variables still differs.
  EXPECT_FALSE(Environment::eq(a, b));  // different environment ids

  Environment r;
  EXPECT_TRUE(r.restore_variable_once(5, VarData{Bounds::defaults(Vtype::Binary), "p", std::nullopt, Vtype::Binary}));
  // restore_variable_once refuses a taken id or a taken name and returns false without changing
  // anything.
  EXPECT_FALSE(r.restore_variable_once(5, VarData{Bounds::defaults(Vtype::Binary), "q", std::nullopt, Vtype::Binary}));
  EXPECT_FALSE(r.restore_variable_once(6, VarData{Bounds::defaults(Vtype::Binary), "p", std::nullopt, Vtype::Binary}));
  // Restoring id 5 lifts next_idx to 6.
  EXPECT_EQ(r.next_idx(), 6u);
  r.set_next_idx(2);  // never below the highest id + 1
  EXPECT_EQ(r.next_idx(), 6u);
  r.set_next_idx(9);
  EXPECT_EQ(r.next_idx(), 9u);
  // The raised counter hands out 9 to the next insertion.
  EXPECT_EQ(r.insert_variable("n", Vtype::Real, LazyBounds::absent()), 9u);
}

// The lock-free existence answer is "yes" only where every id below the bound
// is stored: never for a removed id, never across gaps a decoder leaves; a
// "no" always falls back to the locked lookup, so check_exists stays exact.
TEST(Environment, SurelyContainsOnlyWhileDense) {
  ArcEnv env;
  // An empty environment has no dense range, so even id 0 is not surely present.
  EXPECT_FALSE(env.surely_contains(0));
  const VarRef a = env.add_variable("a", Vtype::Binary, LazyBounds::absent());
  const VarRef b = env.add_variable("b", Vtype::Binary, LazyBounds::absent());
  const VarRef na = a.invert();  // the partner takes id 2
  EXPECT_TRUE(env.surely_contains(0));
  EXPECT_TRUE(env.surely_contains(2));
  // Id 3 is at next_idx, past the stored ids.
  EXPECT_FALSE(env.surely_contains(3));
  EXPECT_FALSE(env.surely_contains(UINT32_MAX));

  env.write()->remove_variable(b.id());
  // One removal collapses the dense range for every id, including the ones still stored.
  for (VarId id : {0u, 1u, 2u}) EXPECT_FALSE(env.surely_contains(id)) << id;
  a.check_exists();  // the locked path still finds the others
  na.check_exists();
  expect_model_error([&] { b.check_exists(); }, "variable does not exist: 1");
  // Arithmetic on a variable checks existence as well, with the same error.
  expect_model_error([&] { (void)b.mul_f64(2.0); }, "variable does not exist: 1");
  const VarRef c = env.add_variable("c", Vtype::Binary, LazyBounds::absent());
  EXPECT_FALSE(env.surely_contains(c.id()));  // the gap at 1 stays
  c.check_exists();

  // Decoded records with gaps; dense again once the gaps are filled.
  Environment r;
  const VarData record{Bounds::defaults(Vtype::Binary), "p", std::nullopt, Vtype::Binary};
  EXPECT_TRUE(r.restore_variable_once(1, record));
  // Id 1 alone leaves id 0 missing, so the range is not dense.
  EXPECT_EQ(r.dense_end(), 0u);
  VarData zero = record;
  zero.name = "q";
  EXPECT_TRUE(r.restore_variable_once(0, zero));
  r.set_next_idx(r.next_idx());  // as a decoder settles the bound after restoring
  // With ids 0 and 1 stored and next_idx at 2, every id below the bound is present.
  EXPECT_EQ(r.dense_end(), 2u);
  r.set_next_idx(5);
  // Raising next_idx to 5 leaves ids 2 to 4 empty, so the dense range is lost.
  EXPECT_EQ(r.dense_end(), 0u);
  Environment copy = r.clone_with_new_id();
  EXPECT_EQ(copy.dense_end(), 0u);
  ArcEnv shared(std::move(r));
  EXPECT_FALSE(shared.surely_contains(0));
  // The new variable takes id 5, but the gap from 2 to 4 keeps the range from being dense.
  EXPECT_EQ(shared.add_variable("n", Vtype::Real, LazyBounds::absent()).id(), 5u);
  EXPECT_FALSE(shared.surely_contains(0));
}

TEST(Vtype, TextsAndCodes) {
  const char* texts[] = {"Binary", "InvertedBinary", "Spin", "Integer", "Real"};
  // Codes below kVtypeCount map to the texts in the listed order and back to the same code; code 5
  // gives no type.
  for (int code = 0; code < kVtypeCount; ++code) {
    auto t = vtype_from_code(code);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(vtype_text(*t), texts[code]);
    EXPECT_EQ(vtype_code(*t), code);
  }
  EXPECT_FALSE(vtype_from_code(5).has_value());
}

}  // namespace
}  // namespace qvm
