// ConstraintCollection against a straightforward reference (a list of key
// and constraint pairs searched from the front) over generated sequences of
// every change, and the key of each stored constraint through every path
// that changes a stored constraint.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint.hpp"
#include "core/constraint_collection.hpp"
#include "core/model.hpp"
#include "error/model_error.hpp"
#include "transform/passes/ge_to_le_constraints.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::model_error_outcome;
using testing::same_bits;

// A stored constraint cannot be renamed in place.
template <typename T>
concept Renamable = requires(T t) { t.set_name(std::string()); };
// Compilation fails unless Constraint has set_name and ConstraintEdit, the handle that find_mut
// and for_each_mut give out, lacks it.
static_assert(Renamable<Constraint> && !Renamable<ConstraintEdit>);

// What the collection promises, written as plainly as possible.
struct Reference {
  // Pairs of key and constraint in insertion order; every lookup is a linear scan.
  std::vector<std::pair<std::string, Constraint>> entries;

  std::ptrdiff_t position(std::string_view key) const {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (entries[k].first == key) return static_cast<std::ptrdiff_t>(k);
    }
    return -1;
  }

  // The key is the given name, else "c" plus the current entry count for an auto-named constraint,
  // else the constraint's own name. With two entries an unnamed one gets "c2", which throws
  // DuplicateConstraintName if a caller already used "c2". Only non-generated keys are validated.
  // The stored copy is rebuilt with the key as its name and auto_name false.
  std::string add(Constraint constraint, std::optional<std::string> name) {
    std::string key;
    bool generated = false;
    if (name) {
      key = *name;
    } else if (constraint.auto_name()) {
      key = "c" + std::to_string(entries.size());
      generated = true;
    } else {
      key = std::string(constraint.name());
    }
    if (!generated) Constraint::validate_name(key);
    if (position(key) >= 0) throw ModelError(ErrorKind::DuplicateConstraintName, key);
    entries.emplace_back(key, Constraint::from_parts(constraint.lhs(), constraint.comparator(), key,
                                                     constraint.rhs(), false));
    return key;
  }

  // Adds other's entries in order under prefix plus key (prefix "p_" and key "a" give "p_a"), so
  // generated keys never arise; it stops at the first failure and keeps earlier additions, leaving
  // error as "ok" or that failure.
  std::vector<std::string> add_many(const Reference& other, std::optional<std::string> prefix,
                                    std::string& error) {
    std::vector<std::string> keys;
    error = "ok";
    for (const auto& [key, constraint] : other.entries) {
      error = model_error_outcome([&] { keys.push_back(add(constraint, prefix.value_or("") + key)); });
      if (error != "ok") break;
    }
    return keys;
  }

  void remove(std::string_view key) {
    const std::ptrdiff_t at = position(key);
    if (at < 0) throw ModelError(ErrorKind::NoConstraintForKey, std::string(key));
    // Erasing keeps the order of the remaining entries.
    entries.erase(entries.begin() + at);
  }

  void replace(std::string_view key, Constraint constraint) {
    const std::ptrdiff_t at = position(key);
    if (at < 0) throw ModelError(ErrorKind::NoConstraintForKey, std::string(key));
    // Keeps the key and position but not the name: the replacement keeps its own name.
    entries[static_cast<std::size_t>(at)].second = std::move(constraint);
  }

  // Inserts or overwrites with no name checks; a new key goes to the end, an existing one keeps
  // its place.
  void put(std::string key, Constraint constraint) {
    const std::ptrdiff_t at = position(key);
    if (at >= 0) {
      entries[static_cast<std::size_t>(at)].second = std::move(constraint);
    } else {
      entries.emplace_back(std::move(key), std::move(constraint));
    }
  }
};

void expect_same_constraint(const Constraint& want, const Constraint& got, const std::string& where) {
  EXPECT_EQ(want.name(), got.name()) << where;
  EXPECT_EQ(want.auto_name(), got.auto_name()) << where;
  EXPECT_EQ(want.comparator(), got.comparator()) << where;
  EXPECT_TRUE(same_bits(want.rhs(), got.rhs())) << where;
  // The left-hand sides are compared with Expression::is_equal, while rhs is compared bitwise.
  EXPECT_TRUE(Expression::is_equal(want.lhs(), got.lhs())) << where;
}

// Beyond contents, this requires iteration order to match the reference, and at_position and find
// to return the very object iteration yields (addresses compared). comparators() must list
// distinct comparators in first-seen order, so Le, Ge, Le gives {Le, Ge}.
void expect_same(const Reference& want, const ConstraintCollection& got, const std::string& where) {
  ASSERT_EQ(want.entries.size(), got.size()) << where;
  std::size_t k = 0;
  for (const auto& [key, constraint] : got) {
    ASSERT_LT(k, want.entries.size());
    EXPECT_EQ(want.entries[k].first, key) << where << " at " << k;
    expect_same_constraint(want.entries[k].second, constraint, where);
    const ConstraintEntry at = got.at_position(k);
    EXPECT_EQ(at.key, key);
    EXPECT_EQ(&at.constraint, &constraint);
    const Constraint* found = got.find(key);
    EXPECT_EQ(found, &constraint) << where << " " << key;
    ++k;
  }
  EXPECT_EQ(k, got.size());
  std::vector<Comparator> comparators;
  for (const auto& [key, constraint] : want.entries) {
    bool seen = false;
    for (Comparator c : comparators) seen = seen || c == constraint.comparator();
    if (!seen) comparators.push_back(constraint.comparator());
  }
  EXPECT_EQ(got.comparators(), comparators) << where;
}

// Keys and names that pass, collide with generated keys or with one another,
// break the name rules, or are long enough to live outside the string.
const std::vector<std::string> kNames = {"a",  "b",  "c0",  "c1", "c2",     "c3",     "r7",
                                         "r8", "",   "_x",  "1a", "inf",    "Ünter",  "\xff",
                                         "p_a", "c10", "a_rather_long_constraint_name_of_forty"};

// All draws come from one engine seeded per test seed, so a seed fixes every step; env_ holds the
// real variables x, y and z.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {
    for (const char* name : {"x", "y", "z"}) {
      vars_.push_back(env_.add_variable(name, Vtype::Real, LazyBounds::absent()));
    }
  }

  // A value in [0, n); n must be nonzero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  const std::string& some_name() { return kNames[below(kNames.size())]; }
  std::optional<std::string> maybe_name() {
    // Absent one time in three.
    if (below(3) == 0) return std::nullopt;
    return some_name();
  }

  Expression lhs() {
    Expression e(env_);
    const std::size_t n = below(3);
    for (std::size_t k = 0; k < n; ++k) {
      // 0 to 2 terms with coefficients from -2 to 2, so zero coefficients and repeated variables
      // both occur.
      e.add_linear(vars_[below(vars_.size())].id(), static_cast<double>(below(5)) - 2);
    }
    return e;
  }

  Comparator comparator() { return static_cast<Comparator>(below(3)); }
  // An integer from -3 to 3.
  double rhs() { return static_cast<double>(below(7)) - 3; }

  // A constraint as a caller makes one: checked and maybe unnamed, or, as
  // readers and passes make one, from parts under any name.
  Constraint constraint() {
    // One time in four, with any listed name, even one breaking the rules, and a random auto_name
    // flag.
    if (below(4) == 0) return Constraint::from_parts(lhs(), comparator(), some_name(), rhs(), below(2) == 0);
    // Draws again until create accepts the parts, so names that create rejects never come out of
    // this path.
    for (;;) {
      std::optional<Constraint> made;
      const std::optional<std::string> name = maybe_name();
      if (model_error_outcome([&] { made.emplace(Constraint::create(lhs(), comparator(), name, rhs())); }) == "ok") {
        return std::move(*made);
      }
    }
  }

  // The key of a present entry, most of the time.
  std::string key_in(const Reference& reference) {
    // When empty, or one time in four, a listed name that may or may not be present.
    if (reference.entries.empty() || below(4) == 0) return some_name();
    return reference.entries[below(reference.entries.size())].first;
  }

 private:
  std::mt19937_64 rng_;
  ArcEnv env_;
  std::vector<VarRef> vars_;
};

// Whether retain keeps an entry: a choice that depends on key and content.
bool keep_choice(std::string_view key, const Constraint& constraint, std::uint64_t salt) {
  // Deterministic in key, comparator and salt, so the reference split and the collection's retain
  // decide each entry alike; the salt shifts which third is dropped.
  return (std::hash<std::string_view>{}(key) + static_cast<std::uint64_t>(constraint.comparator()) + salt) % 3 != 0;
}

// Each of 150 seeds runs 60 random operations on the reference and the collection, then compares
// them fully after every step.
TEST(ConstraintCollectionReference, GeneratedChangesAgreeWithAPlainList) {
  for (std::uint64_t seed = 0; seed < 150; ++seed) {
    Generator gen(seed);
    Reference want;
    ConstraintCollection got;
    Reference want_other;
    ConstraintCollection got_other;
    // Half the seeds start from a reserved table of 0 to 39 entries, so growth beyond a
    // reservation is covered.
    if (gen.below(2) == 0) got.reserve(gen.below(40));
    for (int step = 0; step < 60; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      switch (gen.below(12)) {
        case 0:
        case 1: {
          const Constraint c = gen.constraint();
          const std::optional<std::string> name = gen.maybe_name();
          std::string want_key;
          std::string got_key;
          // Both must succeed or fail with the same outcome, and on success return the same key.
          const std::string w = model_error_outcome([&] { want_key = want.add(c, name); });
          const std::string g = model_error_outcome([&] { got_key = got.add(c, name); });
          ASSERT_EQ(w, g) << where;
          EXPECT_EQ(want_key, got_key) << where;
          break;
        }
        case 2: {
          const Expression lhs = gen.lhs();
          const Comparator comparator = gen.comparator();
          const std::optional<std::string> name = gen.maybe_name();
          const double rhs = gen.rhs();
          // The same counter draws as create then add.
          const std::uint64_t before = next_constraint_number();
          const std::string w =
              model_error_outcome([&] { want.add(Constraint::create(lhs, comparator, name, rhs), std::nullopt); });
          const std::uint64_t between = next_constraint_number();
          const std::string g = model_error_outcome([&] {
            got.append_created(lhs, comparator, name ? std::optional<std::string_view>(*name) : std::nullopt, rhs);
          });
          const std::uint64_t after = next_constraint_number();
          ASSERT_EQ(w, g) << where;
          EXPECT_EQ(between - before, after - between) << where;
          break;
        }
        case 3: {
          const std::string key = gen.key_in(want);
          ASSERT_EQ(model_error_outcome([&] { want.remove(key); }),
                    model_error_outcome([&] { got.remove(key); }))
              << where;
          break;
        }
        case 4: {
          const std::uint64_t salt = gen.below(3);
          auto keep = [salt](std::string_view key, const Constraint& c) { return keep_choice(key, c, salt); };
          Reference removed_want;
          Reference kept_want;
          // Splitting the reference in order yields the entries retain must return, in the same
          // order.
          for (auto& entry : want.entries) {
            (keep(entry.first, entry.second) ? kept_want : removed_want).entries.push_back(entry);
          }
          want = kept_want;
          const std::vector<std::pair<std::string, Constraint>> removed = got.retain(keep);
          if (removed_want.entries.empty()) break;
          ASSERT_EQ(removed.size(), removed_want.entries.size()) << where;
          for (std::size_t k = 0; k < removed.size(); ++k) {
            EXPECT_EQ(removed[k].first, removed_want.entries[k].first) << where;
            expect_same_constraint(removed_want.entries[k].second, removed[k].second, where);
          }
          break;
        }
        case 5: {
          const std::string key = gen.key_in(want);
          const Constraint c = gen.constraint();
          ASSERT_EQ(model_error_outcome([&] { want.replace(key, c); }),
                    model_error_outcome([&] { got.replace(key, c); }))
              << where;
          break;
        }
        case 6: {
          const std::string key = gen.key_in(want);
          const Constraint c = gen.constraint();
          // put is not wrapped: the reference version has no throwing path, so a throw from the
          // collection fails the test.
          want.put(key, c);
          got.put(key, c);
          break;
        }
        case 7: {
          // Another collection grows aside, then joins under a prefix or not.
          const Constraint c = gen.constraint();
          const std::string key = gen.some_name();
          want_other.put(key, c);
          got_other.put(key, c);
          // Two times in three the other collections only grow; as they are never emptied, later
          // joins repeat their keys and meet duplicates.
          if (gen.below(3) != 0) break;
          const std::optional<std::string> prefix = gen.below(2) == 0 ? std::optional<std::string>("p_") : std::nullopt;
          std::string w;
          // On failure the reference keeps what it added before the failing entry, and the check
          // after this step requires the collection to hold the same entries; keys are compared
          // only on success.
          const std::vector<std::string> want_keys = want.add_many(want_other, prefix, w);
          std::vector<std::string> got_keys;
          const std::string g = model_error_outcome([&] { got_keys = got.add_many(got_other, prefix); });
          ASSERT_EQ(w, g) << where;
          if (g == "ok") {
            EXPECT_EQ(want_keys, got_keys) << where;
          }
          break;
        }
        case 8: {
          // Copies and moves keep everything, and the copy is apart.
          ConstraintCollection copy = got;
          got = ConstraintCollection();
          got.add(gen.constraint(), "only");
          ConstraintCollection moved = std::move(copy);
          if (gen.below(2) == 0) {
            got = moved;
          } else {
            got = std::move(moved);
          }
          break;
        }
        case 9: {
          const std::string key = gen.key_in(want);
          const double rhs = gen.rhs();
          const std::ptrdiff_t at = want.position(key);
          std::optional<ConstraintEdit> edit = got.find_mut(key);
          // An edit handle must exist exactly when the reference has the key.
          ASSERT_EQ(at >= 0, edit.has_value()) << where;
          if (!edit) break;
          edit->set_rhs(rhs);
          edit->set_comparator(Comparator::Eq);
          want.entries[static_cast<std::size_t>(at)].second.set_rhs(rhs);
          want.entries[static_cast<std::size_t>(at)].second.set_comparator(Comparator::Eq);
          break;
        }
        case 10: {
          // Every entry's rhs goes up by one; keys and order must not change.
          got.for_each_mut([](std::string_view, ConstraintEdit c) { c.set_rhs(c.rhs() + 1); });
          for (auto& entry : want.entries) entry.second.set_rhs(entry.second.rhs() + 1);
          break;
        }
        default: {
          // Everything handed over in order, then taken back under the
          // same keys without rules.
          std::vector<std::pair<std::string, Constraint>> taken;
          // Entries come out in order and the collection ends empty; putting them back under their
          // distinct keys restores the same order, keeping names that differ from keys.
          got.take_all([&](std::string key, Constraint c) { taken.emplace_back(std::move(key), std::move(c)); });
          EXPECT_TRUE(got.empty());
          ASSERT_EQ(taken.size(), want.entries.size()) << where;
          for (std::size_t k = 0; k < taken.size(); ++k) {
            EXPECT_EQ(taken[k].first, want.entries[k].first) << where;
            expect_same_constraint(want.entries[k].second, taken[k].second, where);
          }
          for (auto& [key, c] : taken) got.put(key, std::move(c));
          break;
        }
      }
      expect_same(want, got, where);
      // For each listed name, contains must agree with the reference, and get on an absent key
      // must fail exactly as the reference remove does, with NoConstraintForKey naming the key.
      for (const std::string& name : kNames) {
        EXPECT_EQ(want.position(name) >= 0, got.contains(name)) << where << " " << name;
        EXPECT_EQ(model_error_outcome([&] { (void)got.get(name); }),
                  want.position(name) >= 0 ? "ok" : model_error_outcome([&] { want.remove(name); }))
            << where;
      }
    }
  }
}

// Whether every entry is found under its key and, when added under rules,
// named by it.
void expect_found_by_key(const ConstraintCollection& collection) {
  // find must return the stored object itself, not an equal copy.
  for (const auto& [key, constraint] : collection) {
    EXPECT_EQ(collection.find(key), &constraint) << key;
  }
}

TEST(ConstraintCollectionReference, StoredConstraintsKeepTheirKeysThroughEveryChange) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Integer, LazyBounds::of(Bound::of(0.0), Bound::of(5.0)));
  const VarRef y = env.add_variable("y", Vtype::Integer, LazyBounds::of(Bound::of(0.0), Bound::of(5.0)));
  const VarRef z = env.add_variable("z", Vtype::Integer, LazyBounds::of(Bound::of(0.0), Bound::of(5.0)));
  // Builds x + y >= 1 through create, with the given name or none.
  auto ge = [&](std::optional<std::string> name) {
    return Constraint::create(x.add_var(y), Comparator::Ge, std::move(name), 1.0);
  };
  // For constraints added under the rules, each key must equal the constraint's name.
  auto expect_named_by_keys = [](const ConstraintCollection& collection) {
    for (const auto& [key, constraint] : collection) EXPECT_EQ(key, constraint.name());
    expect_found_by_key(collection);
  };

  Model model = Model::create("m", Sense::Min, env);
  ConstraintCollection& constraints = model.constraints_mut();
  constraints.add(ge("a"));
  constraints.add(ge(std::nullopt));                // generated key, the name follows it
  constraints.add(ge("own"), "given");              // the given key replaces the name
  constraints.append_created(x.to_expression(), Comparator::Le, std::nullopt, 3.0);
  constraints.append_created(x.add_var(z), Comparator::Le, "b", 3.0);
  ConstraintCollection other;
  other.add(ge("q"));
  constraints.add_many(other, "p_");
  expect_named_by_keys(constraints);
  // Generated keys use the entry count at the time: the second constraint gets "c1" with one entry
  // present, and the fourth gets "c3" with three.
  const std::vector<std::string> keys = {"a", "c1", "given", "c3", "b", "p_q"};

  // Edits in place, passes and substitution change contents, never keys.
  constraints.find_mut("a")->set_rhs(2.0);
  constraints.for_each_mut([](std::string_view, ConstraintEdit c) { c.set_rhs(c.rhs() * 2); });
  // The pass rewrites Ge constraints and the substitution rewrites left-hand sides, yet keys,
  // order and names must stay.
  GeToLeConstraintsPass::forward(constraints);
  model.substitute(z, y.to_expression());
  std::vector<std::string> after;
  for (const auto& [key, constraint] : model.constraints()) after.emplace_back(key);
  EXPECT_EQ(after, keys);
  expect_named_by_keys(model.constraints());

  // A constraint taken out and renamed leaves the stored one as it was.
  Constraint copy = model.constraints().get("a");
  copy.set_name("renamed");
  EXPECT_EQ(model.constraints().get("a").name(), "a");

  // A replacement keeps its own name under the old key, and that key stays
  // found through copies, retain, removal of others and hand-over; adding
  // it elsewhere names it by its new key again.
  ConstraintCollection& stored = model.constraints_mut();
  // replace and put store constraints whose names differ from their keys; lookup must still go by
  // key.
  stored.replace("given", ge("own"));
  stored.put("p_q", ge("named_otherwise"));
  stored.put("new", ge("also_otherwise"));
  ConstraintCollection copied = stored;
  for (const ConstraintCollection* c : {&stored, &copied}) {
    EXPECT_EQ(c->get("given").name(), "own");
    EXPECT_EQ(c->get("p_q").name(), "named_otherwise");
    EXPECT_EQ(c->get("new").name(), "also_otherwise");
    expect_found_by_key(*c);
  }
  copied.remove("a");
  // retain returns each removed pair with its stored name, here "named_otherwise" under key "p_q".
  const auto removed = copied.retain([](std::string_view key, const Constraint&) { return key != "p_q"; });
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].first, "p_q");
  EXPECT_EQ(removed[0].second.name(), "named_otherwise");
  expect_found_by_key(copied);
  // Lookup is by key only, so the name "own" is not found.
  EXPECT_TRUE(copied.contains("given") && copied.contains("new") && !copied.contains("own"));

  ConstraintCollection joined;
  // add_many with no prefix renames each entry by its key, so "own" stored under "given" becomes
  // "given".
  joined.add_many(copied);
  expect_named_by_keys(joined);
  EXPECT_EQ(joined.get("given").name(), "given");

  std::vector<std::pair<std::string, std::string>> handed;
  copied.take_all([&](std::string key, Constraint c) { handed.emplace_back(std::move(key), std::string(c.name())); });
  // take_all hands names out as stored; "a" and "p_q" are gone after remove and retain, and other
  // entries keep their order.
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::string>>{
                        {"c1", "c1"}, {"given", "own"}, {"c3", "c3"}, {"b", "b"}, {"new", "also_otherwise"}}));

  // Putting a constraint back under its own name makes key and name one.
  stored.put("given", ge("given"));
  EXPECT_EQ(stored.get("given").name(), "given");
  expect_found_by_key(stored);
}

}  // namespace
}  // namespace qvm
