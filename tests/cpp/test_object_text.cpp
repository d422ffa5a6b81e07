/*
 * Checks the text forms given to core objects: an environment's variable list, a variable's repr
 * and text, resolved and requested bounds, timing instants and metadata dictionaries. Each test
 * builds its objects directly and compares whole strings, taking the environment id from the
 * environment itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/timing.hpp"
#include "core/var_ref.hpp"
#include "error/internal_fault.hpp"
#include "io/environment_text.hpp"
#include "io/metadata_text.hpp"
#include "io/timing_text.hpp"

namespace qvm {
namespace {

// The id differs between environments, so expected texts splice in the one this environment
// reports.
std::string env_id(const ArcEnv& env) { return std::to_string(env.id()); }

TEST(EnvironmentText, NamesInOrder) {
  ArcEnv env;
  // An empty environment still ends with the line break and the two-space indent; names then
  // follow, comma-joined in the order of adding, and a removed one drops out.
  EXPECT_EQ(environment_text(env), std::string("Environment ").append(env_id(env)).append("\n  "));
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  env.add_variable("y", Vtype::Binary, LazyBounds::absent());
  env.add_variable("z", Vtype::Binary, LazyBounds::absent());
  EXPECT_EQ(environment_text(env), std::string("Environment ").append(env_id(env)).append("\n  x, y, z"));
  env.write()->remove_variable(x.id());
  EXPECT_EQ(environment_text(env), std::string("Environment ").append(env_id(env)).append("\n  y, z"));
}

TEST(VariableText, ReprAndTextByType) {
  ArcEnv env;
  const auto add = [&](const char* name, Vtype vtype, LazyBounds bounds) {
    return env.add_variable(name, vtype, bounds);
  };
  const VarRef x = add("x", Vtype::Binary, LazyBounds::absent());
  const VarRef s = add("s", Vtype::Spin, LazyBounds::absent());
  const VarRef n = add("n", Vtype::Integer, LazyBounds::of(Bound::of(-0.0), Bound::of(10)));
  const VarRef r = add("r", Vtype::Real, LazyBounds::absent());
  const VarRef w = add("w", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(7.5)));
  const VarRef z = add("z", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::unbounded()));
  const VarRef k = add("k", Vtype::Real, LazyBounds::of(Bound::of(-2.5), Bound::of(1e21)));
  // x to k take ids 0 to 6, so the inverted x, added last, gets id 7.
  const VarRef not_x = x.invert();
  const std::string e = env_id(env);

  EXPECT_EQ(variable_repr(x),
            std::string("Variable(name=\"x\", vtype=Binary, id=0, env=").append(e).append(")"));
  EXPECT_EQ(variable_repr(not_x),
            std::string("Variable(name=\"~x\", vtype=InvertedBinary, id=7, env=").append(e).append(")"));
  // Lower -0.0 prints as 0, a real with absent bounds shows lower=0 only, a real unbounded both
  // ways shows no bounds, and 1e21 is written without an exponent.
  const struct {
    const VarRef& variable;
    const char* text;
  } cases[] = {
      {x, "x: Binary"},
      {s, "s: Spin"},
      {n, "n: Integer(lower=0, upper=10)"},
      {r, "r: Real(lower=0)"},
      {w, "w: Real(upper=7.5)"},
      {z, "z: Real"},
      {k, "k: Real(lower=-2.5, upper=1000000000000000000000)"},
      {not_x, "~x: InvertedBinary"},
  };
  for (const auto& c : cases) EXPECT_EQ(variable_text(c.variable), c.text);

  // Once s is removed, its text becomes a placeholder and its repr keeps only the id and the
  // environment.
  env.write()->remove_variable(s.id());
  EXPECT_EQ(variable_text(s), "<deleted>");
  EXPECT_EQ(variable_repr(s), std::string("DeletedVariable(id=1, env=").append(e).append(")"));
}

TEST(BoundsText, ResolvedAndRequested) {
  EXPECT_EQ(bounds_text(Bounds{Bound::of(0), Bound::of(1)}), "Bounds(lower=0, upper=1)");
  EXPECT_EQ(bounds_text(Bounds{Bound::of(-1), Bound::of(1)}), "Bounds(lower=-1, upper=1)");
  EXPECT_EQ(bounds_text(Bounds{Bound::of(-0.0), Bound::unbounded()}), "Bounds(lower=0, upper=Unbounded)");
  EXPECT_EQ(bounds_text(Bounds{Bound::unbounded(), Bound::of(2.5)}), "Bounds(lower=Unbounded, upper=2.5)");

  // Requested bounds keep the sign of -0 and show a bound not given as None; only the repr names
  // LazyBounds.
  const LazyBounds two = LazyBounds::of(Bound::of(2), Bound::not_given());
  EXPECT_EQ(requested_bounds_repr(two), "LazyBounds(lower=2, upper=None)");
  EXPECT_EQ(requested_bounds_text(two), "Bounds(lower=2, upper=None)");
  const LazyBounds odd = LazyBounds::of(Bound::of(-0.0), Bound::unbounded());
  EXPECT_EQ(requested_bounds_text(odd), "Bounds(lower=-0, upper=Unbounded)");
}

TEST(TimingText, InstantsAndQpu) {
  // Instants are seconds and nanoseconds since the Unix epoch; the fraction drops trailing zeros,
  // so 500000000 gives .5 and 0 gives none.
  Timing timing{{1700000000, 500000000}, {1700000001, 250000000}, 0.003};
  EXPECT_EQ(timing_text(timing),
            "Timing(start=2023-11-14T22:13:20.5Z, stop=2023-11-14T22:13:21.25Z, qpu=0.003)");
  // -1 s plus 1 ns is one nanosecond before the epoch, and an absent qpu prints None.
  timing = Timing{{-1, 1}, {0, 0}, std::nullopt};
  EXPECT_EQ(timing_text(timing),
            "Timing(start=1969-12-31T23:59:59.000000001Z, stop=1970-01-01T00:00:00Z, qpu=None)");
  timing = Timing{{0, 0}, {0, 0}, std::nan("")};
  EXPECT_EQ(timing_text(timing), "Timing(start=1970-01-01T00:00:00Z, stop=1970-01-01T00:00:00Z, qpu=NaN)");
  timing.end.seconds = 253402300800;  // year 10000
  // Such an instant gets no text and raises an InternalFault.
  EXPECT_THROW(timing_text(timing), InternalFault);
}

TEST(MetadataText, AnEntryThatWouldPassEightyBytesStartsALine) {
  // "{" and "'a': '1'" take 9 bytes; "'b': '" + n x + "'" takes 7 + n after ", ".
  const std::string x62(62, 'x');
  const std::string x63(63, 'x');
  // With a single entry, "{" and "'k': '" + n x + "'" take 8 + n bytes, so x72 fits at 80 and x73
  // breaks right after the brace.
  const std::string x72(72, 'x');
  const std::string x73(73, 'x');
  // Worked count: 9 bytes, then ", " and 7 + 62, make exactly 80, so x62 stays on the line; x63
  // makes 81 and moves 'b' to a new line after a two-space indent.
  const struct {
    std::vector<MetadataEntryText> entries;
    std::string text;
  } cases[] = {
      {{}, "{}"},
      {{{"a", "1"}}, "{'a': '1'}"},
      {{{"a", "1"}, {"b", x62}}, "{'a': '1', 'b': '" + x62 + "'}"},  // 80 bytes before "}"
      {{{"a", "1"}, {"b", x63}}, "{'a': '1',\n  'b': '" + x63 + "'}"},
      {{{"a", "1"}, {"b", x63}, {"c", "3"}}, "{'a': '1',\n  'b': '" + x63 + "',\n  'c': '3'}"},
      {{{"a", "1"}, {"b", x62}, {"c", "3"}}, "{'a': '1', 'b': '" + x62 + "',\n  'c': '3'}"},
      {{{"k", x72}}, "{'k': '" + x72 + "'}"},
      {{{"k", x73}}, "{\n  'k': '" + x73 + "'}"},  // the first entry too
  };
  for (const auto& c : cases) EXPECT_EQ(metadata_text(c.entries), c.text);
}

}  // namespace
}  // namespace qvm
