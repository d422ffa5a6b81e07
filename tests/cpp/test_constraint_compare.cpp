#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint_compare.hpp"
#include "core/constraint_collection.hpp"

namespace qvm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One entry of a collection: its key, the constraint's left-hand side as
// "x+y", "y-x" or "x", comparator, right-hand side and own name.
struct Entry {
  std::string key;
  std::string lhs;
  Comparator comparator;
  double rhs;
  std::string name;
};

// x and y in an environment of their own.
struct Variables {
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());

  Expression lhs(const std::string& form) const {
    if (form == "x+y") return x.add_var(y);
    if (form == "y-x") return y.sub_var(x);
    return x.to_expression();
  }

  // The entries in their order, each stored under its key with its own name
  // (put keeps the constraint's name, as an assignment to a key does).
  ConstraintCollection collection(const std::vector<Entry>& entries) const {
    ConstraintCollection out;
    for (const Entry& e : entries) {
      out.put(e.key, Constraint::from_parts(lhs(e.lhs), e.comparator, e.name, e.rhs, false));
    }
    return out;
  }
};

TEST(ConstraintCompareTest, IdentityAndContentsModes) {
  const Variables mine;
  const Variables others;  // the same names in another environment
  const std::vector<Entry> base = {{"c1", "x+y", Comparator::Le, 1.0, "c1"},
                                   {"c2", "y-x", Comparator::Eq, 0.0, "c2"}};
  struct Case {
    const char* what;
    std::vector<Entry> left;
    std::vector<Entry> right;
    bool over_other_environment;  // the right side's variables
    bool identity;
    bool contents;
  };
  const std::vector<Case> cases = {
      {"same entries", base, base, false, true, true},
      {"another order", base, {base[1], base[0]}, false, true, true},
      {"smaller on the left", {base[0]}, base, false, false, false},
      {"smaller on the right", base, {base[0]}, false, false, false},
      {"another key", base, {base[0], {"c3", "y-x", Comparator::Eq, 0.0, "c2"}}, false, false, false},
      {"another stored name", base, {base[0], {"c2", "y-x", Comparator::Eq, 0.0, "n"}}, false, false,
       true},
      {"another environment", base, base, true, false, true},
      {"another right-hand side", base, {base[0], {"c2", "y-x", Comparator::Eq, 0.5, "c2"}}, false, false,
       false},
      {"another comparator", base, {base[0], {"c2", "y-x", Comparator::Ge, 0.0, "c2"}}, false, false,
       false},
      {"another left-hand side", base, {base[0], {"c2", "x", Comparator::Eq, 0.0, "c2"}}, false, false,
       false},
      {"a NaN right-hand side", {{"c", "x", Comparator::Le, kNaN, "c"}},
       {{"c", "x", Comparator::Le, kNaN, "c"}}, false, false, false},
      {"both empty", {}, {}, false, true, true},
  };
  for (const Case& c : cases) {
    const ConstraintCollection left = mine.collection(c.left);
    const ConstraintCollection right = (c.over_other_environment ? others : mine).collection(c.right);
    EXPECT_EQ(collections_equal(left, right, ConstraintMatch::Identity), c.identity) << c.what;
    EXPECT_EQ(collections_equal(left, right, ConstraintMatch::Contents), c.contents) << c.what;
    if (c.left.size() == 1 && c.right.size() == 1) {
      const Constraint& a = left.begin()->constraint;
      const Constraint& b = right.begin()->constraint;
      EXPECT_EQ(constraints_equal(a, b, ConstraintMatch::Identity), c.identity) << c.what;
      EXPECT_EQ(constraints_equal(a, b, ConstraintMatch::Contents), c.contents) << c.what;
    }
  }
}

}  // namespace
}  // namespace qvm
