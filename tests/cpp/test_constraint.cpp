/*
 * Tests building a Constraint from expressions, variables and numbers, naming it, and storing it
 * in a ConstraintCollection. Creation folds the left side's constant into the right-hand side and
 * leaves the terms compact. A name must start with an Alphabetic code point, and its full
 * lower-case form must not begin with inf or nan. A local reference written directly on ICU checks
 * that rule against 200000 generated names. Collection tests check which key add picks, that
 * failures keep earlier additions, and that remove, replace, put and retain keep insertion order.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/comparator_code.hpp"
#include "core/constraint.hpp"
#include "core/constraint_collection.hpp"
#include "core_test_util.hpp"
#include "model_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;
using testing::reference_add;
using testing::same_terms;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ConstraintTest : public ::testing::Test {
 protected:
  // Each test gets a fresh environment. x and y are its first variables, with ids 0 and 1, as the
  // expected term lists below assume.
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Real, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Real, LazyBounds::absent());

  // 2x + offset.
  Expression two_x_plus(double offset) {
    Expression e = x.mul_f64(2.0);
    e.add_offset(offset);
    return e;
  }

  // unnamed takes the next generated name on each call; named builds y >= 0 under the given name.
  Constraint unnamed() { return Constraint::create(x.to_expression(), Comparator::Le, std::nullopt, 1.0); }
  Constraint named(const std::string& name) {
    return Constraint::create(y.to_expression(), Comparator::Ge, name, 0.0);
  }
};

// Parses everything after the first character of a generated name, so c12 gives 12; stoull throws
// if that is not a number.
std::uint64_t number_of(const Constraint& c) { return std::stoull(std::string(c.name().substr(1))); }

// The left constant is subtracted from the right: 2x + 3 == 3 becomes 2x == 0, and 2x + 3 <= 5
// becomes 2x <= 2.
TEST_F(ConstraintTest, CreateMovesTheConstantToTheRightHandSide) {
  Constraint eq = Constraint::create(two_x_plus(3.0), Comparator::Eq, std::nullopt, 3.0);
  EXPECT_EQ(eq.lhs().offset(), 0.0);
  EXPECT_EQ(eq.rhs(), 0.0);
  EXPECT_EQ(eq.lhs().get_linear(x.id()), 2.0);
  EXPECT_EQ(eq.comparator(), Comparator::Eq);

  Constraint le = Constraint::create(two_x_plus(3.0), Comparator::Le, "cap", 5.0);
  EXPECT_EQ(le.rhs(), 2.0);
  EXPECT_EQ(le.name(), "cap");
  EXPECT_FALSE(le.auto_name());

  // An infinite constant leaves NaN on the left (c - c) and -inf on the right.
  Constraint inf = Constraint::create(two_x_plus(kInf), Comparator::Ge, std::nullopt, 1.0);
  // inf - inf leaves NaN as the offset, and 1 - inf leaves -inf on the right.
  EXPECT_TRUE(std::isnan(inf.lhs().offset()));
  EXPECT_EQ(inf.rhs(), -kInf);
}

// A created constraint keeps its terms without pending addends or spare
// room, whatever order they were added in.
TEST_F(ConstraintTest, CreatedConstraintKeepsItsTermsWithoutSlack) {
  // The orders include unsorted ids and a repeated id; reference_add builds the expected terms
  // from the same sequence of additions.
  const std::vector<std::vector<VarId>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2, 0}, {0, 1, 2, 3, 4}};
  for (const std::vector<VarId>& order : orders) {
    Expression lhs(env);
    std::vector<OneVarTerm> expected;
    for (const VarId id : order) {
      lhs.add_linear(id, 1.5);
      reference_add(expected, id, 1.5);
    }
    lhs.add_quadratic(1, 0, 1.0);
    lhs.add_quadratic(0, 0, 1.0);  // pending: before the stored pair
    const Constraint c = Constraint::create(std::move(lhs), Comparator::Le, std::nullopt, 1.0);
    EXPECT_TRUE(same_terms(c.lhs().linear().terms(), expected));
    // Memory equal to the stored terms alone shows that no spare capacity is left in the linear
    // part.
    EXPECT_EQ(c.lhs().linear().memory_bytes(), expected.size() * sizeof(OneVarTerm));
    // The bound matches the two distinct pairs added. get_quadratic(0, 1) finds the pair that was
    // added as (1, 0).
    EXPECT_EQ(c.lhs().quadratic()->stored_pairs_bound(), 2u);
    EXPECT_EQ(c.lhs().get_quadratic(0, 1), 1.0);
  }
}

// A name refused by the rules uses up no generated number, so the second unnamed constraint
// directly follows the first.
TEST_F(ConstraintTest, GeneratedNamesAreConsecutiveAndRefusedNamesDrawNone) {
  const Constraint first = unnamed();
  EXPECT_TRUE(first.auto_name());
  EXPECT_EQ(first.name().front(), 'c');
  EXPECT_THROW(Constraint::create(x.to_expression(), Comparator::Le, std::string("1a"), 1.0), ModelError);
  const Constraint second = unnamed();
  EXPECT_EQ(number_of(second), number_of(first) + 1);
}

// Reserved prefixes match in any case, while the two-letter in and na pass. Start errors quote
// only the first code point and reserved errors quote the whole name. An ill-formed first byte is
// quoted as a fixed replacement sequence.
TEST(ConstraintNameTest, Rules) {
  struct Case {
    std::string name;
    std::optional<std::string> error;  // the message, or nothing when accepted
  };
  const std::string start = "constraint name invalid: constraint names must start with an alphabetical character, is ";
  const std::string reserved = "constraint name invalid: constraint names cannot start with one of 'inf, nan', is ";
  const std::vector<Case> cases = {
      {"x1", std::nullopt},
      {"\xCE\xA9", std::nullopt},          // Ω
      {"\xC3\xA9_1", std::nullopt},        // é_1
      {"a b", std::nullopt},
      {"in", std::nullopt},
      {"na", std::nullopt},
      {"info_x", reserved + "info_x"},
      {"INF_row", reserved + "INF_row"},
      {"Infeasible", reserved + "Infeasible"},
      {"nanny", reserved + "nanny"},
      {"NaN", reserved + "NaN"},
      {"nan_row", reserved + "nan_row"},
      {"\xE4\xB8\xADnan", std::nullopt},  // 中nan: a letter of another script first
      {"", "constraint name invalid: constraint names cannot be empty strings"},
      {"1a", start + "1"},
      {"_a", start + "_"},
      {"\xE2\x82\xAC" "a", start + "\xE2\x82\xAC"},  // € is a symbol
      {"\xFF" "abc", start + "\xEF\xBF\xBD"},        // ill-formed first byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error) {
      EXPECT_NO_THROW(Constraint::validate_name(c.name));
    } else {
      expect_error([&] { Constraint::validate_name(c.name); }, ErrorKind::ConstraintNameInvalid, *c.error);
    }
  }
  EXPECT_NO_THROW(Constraint::validate_name(std::nullopt));
}

TEST(ConstraintNameTest, ReservedPrefixUsesTheFullLowerCaseMapping) {
  // Fullwidth letters stay fullwidth, and the dotted capital I lower-cases
  // to "i" followed by a combining dot.
  EXPECT_NO_THROW(Constraint::validate_name("\xEF\xBC\xA9NF"));  // ＩNF
  EXPECT_NO_THROW(Constraint::validate_name("\xC4\xB0nf"));      // İnf
  EXPECT_NO_THROW(Constraint::validate_name("Na\xC3\x91"));      // NaÑ
  // Only the leading Inf matters: its lower case begins with inf whatever follows.
  EXPECT_THROW(Constraint::validate_name("Inf\xC3\xA9"), ModelError);
}

namespace {

// The name rules read straight off, every name through ICU: the first code
// point must be Alphabetic, the full lower-case form must not begin with
// "inf" or "nan". The message, or nothing when the name is accepted.
std::optional<std::string> reference_name_error(const std::string& name) {
  const std::string prefix = "constraint name invalid: ";
  if (name.empty()) return prefix + "constraint names cannot be empty strings";
  // U8_NEXT decodes the first code point and moves pos past its bytes. On an ill-formed sequence
  // it sets first negative, which counts as a non-alphabetic start.
  std::int32_t pos = 0;
  UChar32 first = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  U8_NEXT(bytes, pos, static_cast<std::int32_t>(name.size()), first);
  if (first < 0 || !u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) {
    // pos ends the first code point, so the message quotes exactly its bytes.
    const std::string shown = first < 0 ? "\xEF\xBF\xBD" : name.substr(0, static_cast<std::size_t>(pos));
    return prefix + "constraint names must start with an alphabetical character, is " + shown;
  }
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  // Sized well past the input so lengthening lower-case mappings fit; the result is cut to the
  // returned length only on success.
  std::string lowered(name.size() * 4 + 16, '\0');
  const std::int32_t n = ucasemap_utf8ToLower(map, lowered.data(), static_cast<std::int32_t>(lowered.size()),
                                              name.data(), static_cast<std::int32_t>(name.size()), &status);
  ucasemap_close(map);
  // If lower-casing fails, the reserved check is skipped and the name is accepted.
  if (U_SUCCESS(status)) {
    lowered.resize(static_cast<std::size_t>(n));
    if (lowered.starts_with("inf") || lowered.starts_with("nan")) {
      return prefix + "constraint names cannot start with one of 'inf, nan', is " + name;
    }
  }
  return std::nullopt;
}

// Turns the checked rule's error into its message after requiring the error kind, so both sides
// compare as optional strings.
std::optional<std::string> checked_name_error(const std::string& name) {
  try {
    Constraint::validate_name(name);
  } catch (const ModelError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ConstraintNameInvalid);
    return e.message();
  }
  return std::nullopt;
}

}  // namespace

// Names from every class of characters the rules tell apart: ASCII letters
// (those of "inf" and "nan" often, in both cases), digits, every other
// ASCII byte, letters and symbols beyond ASCII (among them some whose lower
// case is or holds ASCII), and ill-formed or cut sequences.
TEST(ConstraintNameTest, AgreesWithTheRulesOnGeneratedNames) {
  // Single ASCII letters make inf and nan prefixes frequent in both cases. The last five pieces
  // are ill-formed or cut sequences.
  const std::vector<std::string> pieces = {
      "i", "n", "f", "a", "I", "N", "F", "A", "x", "Z", "0", "9",
      "\xC3\xA9",          // é
      "\xC3\x91",          // Ñ
      "\xC4\xB0",          // İ (lower case: i and a combining dot)
      "\xEF\xBC\xA9",      // fullwidth I
      "\xE2\x84\xAA",      // Kelvin sign (lower case: k)
      "\xCE\xA3",          // Σ
      "\xE4\xB8\xAD",      // 中
      "\xE2\x82\xAC",      // €
      "\xF0\x9D\x90\x80",  // mathematical bold A
      "\xCC\x81",          // a combining accent
      "\x80", "\xFF", "\xC3", "\xE2\x82", "\xF0\x9D",
  };
  // The fixed seed gives the same names on every run, so any failure repeats. Lengths 0 to 6
  // include the empty name.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 200000; ++round) {
    std::string name;
    const int length = static_cast<int>(rng() % 7);
    for (int k = 0; k < length; ++k) {
      if (rng() % 4 == 0) {
        name.push_back(static_cast<char>(rng() % 128));  // any ASCII byte, controls and space included
      } else {
        name += pieces[rng() % pieces.size()];
      }
    }
    ASSERT_EQ(checked_name_error(name), reference_name_error(name)) << name;
  }
}

// A refused name keeps both the old name and the generated flag; an accepted one replaces the name
// and clears the flag.
TEST_F(ConstraintTest, SetNameChecksThenClearsTheGeneratedFlag) {
  Constraint c = unnamed();
  const std::string before(c.name());
  expect_error([&] { c.set_name(""); }, ErrorKind::ConstraintNameInvalid,
               "constraint name invalid: constraint names cannot be empty strings");
  EXPECT_EQ(c.name(), before);
  EXPECT_TRUE(c.auto_name());
  c.set_name("budget");
  EXPECT_EQ(c.name(), "budget");
  EXPECT_FALSE(c.auto_name());
}

// A generated name is replaced by a numbered key, c0 at the first add and c3 at the fourth. An
// explicit key overrides the constraint's own name. Every stored constraint carries its key as its
// name and no longer counts as generated.
TEST_F(ConstraintTest, CollectionAddChoosesTheKey) {
  ConstraintCollection coll;
  EXPECT_EQ(coll.add(unnamed()), "c0");  // whatever its generated name was
  EXPECT_EQ(coll.add(named("a")), "a");
  EXPECT_EQ(coll.add(named("a"), std::string("b")), "b");  // the explicit name wins
  EXPECT_EQ(coll.add(unnamed()), "c3");
  ASSERT_EQ(coll.size(), 4u);
  for (const auto& [key, c] : coll) {
    EXPECT_EQ(key, c.name());
    EXPECT_FALSE(c.auto_name());
  }
  // A copy taken from the collection keeps the name it received there.
  ConstraintCollection other;
  // The copy is no longer auto-named, so it keeps c3 in other even though it is added third.
  EXPECT_EQ(other.add(coll.get("c0")), "c0");
  other.add(named("z"));
  EXPECT_EQ(other.add(coll.get("c3")), "c3");
}

// The unnamed add would take key c1, which is already present. Each failing add stores nothing, so
// the size stays 2.
TEST_F(ConstraintTest, CollectionAddFailures) {
  ConstraintCollection coll;
  coll.add(named("c1"));
  // The generated key collides with a present name.
  expect_error([&] { coll.add(unnamed()); }, ErrorKind::DuplicateConstraintName, "duplicate constraint name: c1");
  // The duplicate check comes before the name rules.
  coll.add(named("a"));
  expect_error([&] { coll.add(named("b"), std::string("a")); }, ErrorKind::DuplicateConstraintName,
               "duplicate constraint name: a");
  expect_error([&] { coll.add(named("b"), std::string("_x")); }, ErrorKind::ConstraintNameInvalid,
               "constraint name invalid: constraint names must start with an alphabetical character, is _");
  EXPECT_EQ(coll.size(), 2u);
}

// Keys are the prefix followed by the source key, returned in source order.
TEST_F(ConstraintTest, AddManyWithPrefixKeepsWhatWasAddedBeforeAFailure) {
  ConstraintCollection source;
  source.add(named("a"));
  source.add(named("b"));
  ConstraintCollection target;
  EXPECT_EQ(target.add_many(source, "p_"), (std::vector<std::string>{"p_a", "p_b"}));
  EXPECT_EQ(target.add_many(source), (std::vector<std::string>{"a", "b"}));

  ConstraintCollection clash;
  clash.add(named("p_b"));
  // p_a was added before p_b collided, and it stays, leaving two entries.
  expect_error([&] { clash.add_many(source, "p_"); }, ErrorKind::DuplicateConstraintName,
               "duplicate constraint name: p_b");
  EXPECT_TRUE(clash.contains("p_a"));
  EXPECT_EQ(clash.size(), 2u);
  // An empty prefix makes no name of its own: the keys pass unchanged.
  ConstraintCollection empty_prefix;
  EXPECT_EQ(empty_prefix.add_many(source, ""), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConstraintTest, RemoveReplacePutKeepTheOrder) {
  ConstraintCollection coll;
  for (const char* n : {"a", "b", "c", "d"}) coll.add(named(n));
  coll.remove("b");
  expect_error([&] { coll.remove("b"); }, ErrorKind::NoConstraintForKey, "no constraint for key: b");
  std::vector<std::string> keys;
  for (const auto& [key, c] : coll) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "d"}));

  // Replacement keeps key and position; the stored constraint keeps its name.
  coll.replace("a", named("z"));
  EXPECT_EQ(coll.at_position(0).key, "a");
  EXPECT_EQ(coll.get("a").name(), "z");
  expect_error([&] { coll.replace("zz", named("z")); }, ErrorKind::NoConstraintForKey, "no constraint for key: zz");
  expect_error([&] { (void)coll.get("zz"); }, ErrorKind::NoConstraintForKey, "no constraint for key: zz");

  // put replaces in place or appends, without rules.
  coll.put("c", unnamed());
  coll.put("_raw", unnamed());
  keys.clear();
  for (const auto& [key, c] : coll) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "d", "_raw"}));
  EXPECT_TRUE(coll.get("c").auto_name());
}

// retain keeps entries for which the predicate returns true. It returns the removed key and
// constraint pairs in their original order.
TEST_F(ConstraintTest, RetainRemovesInOnePassKeepingOrder) {
  ConstraintCollection coll;
  coll.add(Constraint::create(x.to_expression(), Comparator::Eq, std::string("e1"), 0.0));
  coll.add(named("g1"));
  coll.add(Constraint::create(x.to_expression(), Comparator::Eq, std::string("e2"), 0.0));
  coll.add(named("g2"));
  auto removed = coll.retain([](std::string_view, const Constraint& c) { return c.comparator() != Comparator::Eq; });
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].first, "e1");
  EXPECT_EQ(removed[1].first, "e2");
  EXPECT_EQ(coll.at_position(0).key, "g1");
  EXPECT_EQ(coll.at_position(1).key, "g2");
  EXPECT_TRUE(coll.contains("g2"));
  EXPECT_FALSE(coll.contains("e1"));
  // A throwing predicate changes nothing.
  EXPECT_THROW(coll.retain([](std::string_view k, const Constraint&) -> bool {
    if (k == "g2") throw std::runtime_error("stop");
    return false;
  }),
               std::runtime_error);
  EXPECT_EQ(coll.size(), 2u);
}

// Each comparator appears once, in the order of the first constraint that uses it.
TEST_F(ConstraintTest, ComparatorsInFirstOccurrenceOrder) {
  ConstraintCollection coll;
  EXPECT_TRUE(coll.comparators().empty());
  coll.add(Constraint::create(x.to_expression(), Comparator::Le, std::string("a"), 0.0));
  coll.add(Constraint::create(x.to_expression(), Comparator::Eq, std::string("b"), 0.0));
  coll.add(Constraint::create(x.to_expression(), Comparator::Le, std::string("c"), 0.0));
  EXPECT_EQ(coll.comparators(), (std::vector<Comparator>{Comparator::Le, Comparator::Eq}));
}

// At 1e20 doubles are 16384 apart, so one spacing passes with tol 0, while 1e-15 above 1.0 spans
// several spacings and fails. A NaN side fails whatever the tolerance.
TEST(ComparatorSatisfiedTest, ToleranceAndSlack) {
  struct Case {
    Comparator cmp;
    double lhs, rhs;
    std::optional<double> tol;
    bool holds;
  };
  const std::vector<Case> cases = {
      {Comparator::Eq, 1.0, 1.0000005, std::nullopt, true},
      {Comparator::Eq, 1.0, 1.000002, std::nullopt, false},
      {Comparator::Le, 1.0000005, 1.0, std::nullopt, true},
      {Comparator::Ge, 1.0, 1.0000005, std::nullopt, true},
      {Comparator::Ge, 1.0, 1.1, std::nullopt, false},
      {Comparator::Eq, kInf, kInf, std::nullopt, true},
      {Comparator::Le, kInf, 1.0, std::nullopt, false},
      {Comparator::Eq, kNaN, kNaN, std::nullopt, false},
      {Comparator::Le, kNaN, 1.0, 0.5, false},
      {Comparator::Eq, 1e20, 1e20 + 16384.0, 0.0, true},  // within the rounding slack at that magnitude
      {Comparator::Eq, 1.0, 1.0 + 1e-15, 0.0, false},
      {Comparator::Eq, 0.0, 0.1, 0.2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lhs) + " vs " + std::to_string(c.rhs));
    EXPECT_EQ(comparator_satisfied(c.cmp, c.lhs, c.rhs, c.tol), c.holds);
  }
  for (double bad : {1.0, -0.5, kInf, kNaN}) {
    expect_error([&] { comparator_satisfied(Comparator::Eq, 1.0, 1.0, bad); }, ErrorKind::InvalidTolerance,
                 "invalid tolerance: tol must be in [0.0, 1.0).");
  }
  EXPECT_TRUE(comparator_satisfied(Comparator::Eq, 1.0, 1.0, 0.0));
  // -0.0 counts as zero and is accepted.
  EXPECT_TRUE(comparator_satisfied(Comparator::Eq, 1.0, 1.0, -0.0));
}

TEST(ComparatorCodeTest, StoredCodesDifferFromTheInMemoryOnes) {
  static_assert(comparator_stored_code(Comparator::Le) == 0);
  static_assert(comparator_stored_code(Comparator::Eq) == 1);
  static_assert(comparator_stored_code(Comparator::Ge) == 2);
  for (Comparator c : {Comparator::Eq, Comparator::Le, Comparator::Ge}) {
    // Each stored code maps back to its comparator; 3 is not a stored code.
    EXPECT_EQ(comparator_from_stored_code(comparator_stored_code(c)), c);
  }
  EXPECT_EQ(comparator_from_stored_code(3), std::nullopt);
}

// Every pairing of expression, variable and number sides gives lhs - rhs
// on the left with the constant moved right.
TEST_F(ConstraintTest, SidesCombineIntoOneLeftHandSide) {
  const auto terms = [](const Expression& e) {
    std::vector<std::pair<VarId, double>> out;
    for (const OneVarTerm& t : e.linear().terms()) out.push_back({t.idx, t.bias});
    return out;
  };
  struct Case {
    const char* what;
    ConstraintSide lhs, rhs;
    std::vector<std::pair<VarId, double>> left;
    double rhs_value;
  };
  // Each row is lhs - rhs with the constant moved right. For expr, expr: (2x + 1) - (y + 3) = 2x -
  // y - 2, so rhs 2. For num, expr: 5 - (2x + 1) = -2x + 4, so rhs -4.
  const std::vector<Case> cases = {
      {"expr, expr", two_x_plus(1.0), y.add_f64(3.0), {{0, 2.0}, {1, -1.0}}, 2.0},
      {"expr, var", two_x_plus(1.0), y, {{0, 2.0}, {1, -1.0}}, -1.0},
      {"expr, num", two_x_plus(1.0), 4.0, {{0, 2.0}}, 3.0},
      {"var, expr", y, two_x_plus(1.0), {{0, -2.0}, {1, 1.0}}, 1.0},
      {"var, var", x, y, {{0, 1.0}, {1, -1.0}}, 0.0},
      {"var, num", x, 5.0, {{0, 1.0}}, 5.0},
      {"num, expr", 5.0, two_x_plus(1.0), {{0, -2.0}}, -4.0},
      {"num, var", 5.0, y, {{1, -1.0}}, -5.0},
  };
  for (const Case& c : cases) {
    const Constraint k = Constraint::from_sides(c.lhs, c.rhs, Comparator::Le, "k");
    EXPECT_EQ(terms(k.lhs()), c.left) << c.what;
    EXPECT_EQ(k.rhs(), c.rhs_value) << c.what;
    EXPECT_EQ(k.lhs().offset(), 0.0) << c.what;
  }
  // A variable from another environment, alone or inside an expression, is refused whether the
  // other side is a variable or an expression.
  ArcEnv other;
  const VarRef z = other.add_variable("z", Vtype::Real, LazyBounds::absent());
  for (const ConstraintSide& foreign : {ConstraintSide{z}, ConstraintSide{z.to_expression()}}) {
    expect_error([&] { (void)Constraint::from_sides(x, foreign, Comparator::Eq, std::nullopt); },
                 ErrorKind::DifferentEnvironments, "different environments encountered");
    expect_error([&] { (void)Constraint::from_sides(two_x_plus(0.0), foreign, Comparator::Eq, std::nullopt); },
                 ErrorKind::DifferentEnvironments, "different environments encountered");
  }
}

}  // namespace
}  // namespace qvm
