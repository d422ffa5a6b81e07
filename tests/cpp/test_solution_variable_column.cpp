// A variable's values stored as a column of its type's kind (an
// InvertedBinary variable stores nothing), and columns named by name or by
// variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/solution_variable_column.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// put_variable_column returns true once it stores a column, and the stored kind follows the type:
// Integer stores integer values and Spin stores spins.
TEST(SolutionVariableColumn, StoresTheKindOfTheTypeAndReplacesByName) {
  Solution s;
  s.set_counts({1, 1});
  EXPECT_TRUE(put_variable_column(s, "x", Vtype::Integer, {3.0, -2.0}));
  EXPECT_TRUE(put_variable_column(s, "y", Vtype::Spin, {1.0, -1.0}));
  EXPECT_EQ(s.samples().at("x").kind(), SampleKind::Integer);
  EXPECT_EQ(s.sample_value(1, SampleKey(std::string("x"))), SampleValue::integer(-2));
  EXPECT_EQ(s.sample_value(1, SampleKey(std::string("y"))), SampleValue::spin(-1));

  // Putting x again as Real replaces its column in place: x keeps its first position and now holds
  // reals.
  EXPECT_TRUE(put_variable_column(s, "x", Vtype::Real, {0.5, 1.5}));
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s.sample_value(0, SampleKey(std::string("x"))), SampleValue::real_value(0.5));
}

TEST(SolutionVariableColumn, InvertedBinaryHasNoColumn) {
  Solution s;
  s.set_counts({1});
  // An InvertedBinary variable yields false and adds no column.
  EXPECT_FALSE(put_variable_column(s, "z", Vtype::InvertedBinary, {1.0}));
  EXPECT_EQ(s.num_columns(), 0u);
}

TEST(SolutionVariableColumn, RefusedValueLeavesTheSolutionUnchanged) {
  Solution s;
  s.set_counts({1});
  EXPECT_TRUE(put_variable_column(s, "b", Vtype::Binary, {1.0}));
  // 0.5 is not a binary value, so the call throws and the earlier column for b keeps its value 1.
  EXPECT_ANY_THROW(put_variable_column(s, "b", Vtype::Binary, {0.5}));
  EXPECT_EQ(s.sample_value(0, SampleKey(std::string("b"))), SampleValue::binary(1));
}

// Two rows; columns a, b, c, d, e (Binary); x and gone of an environment,
// gone removed from it.
class KeyedColumnsTest : public ::testing::Test {
 protected:
  // env is declared first because x and gone are initialized from it, and members are initialized
  // in declaration order.
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Integer, LazyBounds::absent());
  VarRef gone = env.add_variable("gone", Vtype::Binary, LazyBounds::absent());
  Solution s;

  void SetUp() override {
    s.set_counts({1, 1});
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      s.add_binary_column(name, std::vector<double>{0, 1}, std::nullopt);
    }
    // gone is removed after it is created, so its VarRef names a variable the environment no
    // longer holds.
    env.write()->remove_variable(gone.id());
  }
};

TEST_F(KeyedColumnsTest, PutTakesTheVariablesTypeAndStopsAtTheShortestList) {
  // Keyed by a variable, the column takes that variable's Integer type and ignores the Real
  // argument, while a name key uses the type it is given.
  put_keyed_column(s, x, {3.0, 4.0}, Vtype::Real);  // the variable's own type wins
  EXPECT_EQ(s.samples().at("x").kind(), SampleKind::Integer);
  put_keyed_column(s, std::string("r"), {0.5, 1.5}, Vtype::Real);
  EXPECT_EQ(s.samples().at("r").kind(), SampleKind::Real);
  put_keyed_column(s, std::string("n"), {1.0, 0.0}, std::nullopt);  // Binary by default
  EXPECT_EQ(s.samples().at("n").kind(), SampleKind::Binary);

  using Vtypes = std::vector<std::optional<Vtype>>;
  const struct {
    std::vector<ColumnKey> keys;
    std::vector<std::vector<double>> values;
    std::optional<std::vector<std::optional<Vtype>>> vtypes;
    std::vector<std::string> added;
  } cases[] = {
      {{std::string("p"), std::string("q")}, {{0, 1}}, std::nullopt, {"p"}},
      {{std::string("p"), std::string("q")}, {{0, 1}, {1, 1}}, Vtypes{}, {}},
      {{std::string("p"), std::string("q")}, {{0, 1}, {2, 1}}, Vtypes{std::nullopt, Vtype::Integer},
       {"p", "q"}},
  };
  // keys, values and vtypes are read in step and stop at the shortest list. One values list adds
  // only p, and an empty vtypes list adds nothing. A nullopt entry falls back to Binary, while
  // Integer admits the value 2.
  for (const auto& c : cases) {
    // clone gives each case a fresh copy holding the five columns.
    Solution t = s.clone();
    put_keyed_columns(t, c.keys, c.values, c.vtypes);
    std::vector<std::string> names = t.column_names();
    // Dropping the first num_columns names leaves only the columns the case added.
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(s.num_columns()));
    EXPECT_EQ(names, c.added);
  }
  // A refused value stops the run; the columns before it stay.
  EXPECT_ANY_THROW(put_keyed_columns(s, std::vector<ColumnKey>{std::string("f"), std::string("g")},
                                     {{0, 1}, {2, 0}}, std::nullopt));
  EXPECT_TRUE(s.column_by_name("f") != nullptr);
  EXPECT_TRUE(s.column_by_name("g") == nullptr);
}

TEST_F(KeyedColumnsTest, RemovalStopsAtAKeyThatIsGoneKeepingWhatCameBefore) {
  put_keyed_column(s, x, {3.0, 4.0}, std::nullopt);
  // Removing an absent name does nothing and raises no error.
  remove_keyed_column(s, std::string("nothing"));
  // x, a and the duplicate a are removed, while the missing name is skipped.
  remove_keyed_columns(s,
                       std::vector<ColumnKey>{x, std::string("nothing"), std::string("a"), std::string("a")});
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"b", "c", "d", "e"}));
  // The removed variable gone throws ModelError after b is already removed, and c, which follows
  // it, stays.
  EXPECT_THROW(remove_keyed_columns(s, std::vector<ColumnKey>{std::string("b"), gone, std::string("c")}),
               ModelError);
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_THROW(remove_keyed_column(s, gone), ModelError);
}

}  // namespace
}  // namespace qvm
