// ConstraintCollection::append_created against add(Constraint::create(...)),
// the path it replaces in readers, on many generated rows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/constraint.hpp"
#include "core/constraint_collection.hpp"
#include "error/model_error.hpp"
#include "core_test_util.hpp"

namespace qvm {
namespace {

using testing::model_error_outcome;

// One generated constraint kept as plain parts, so both construction paths below can be fed the
// same input; an absent name lets the constraint be named automatically.
struct Row {
  std::vector<OneVarTerm> terms;
  double offset = 0.0;
  Comparator comparator = Comparator::Le;
  std::optional<std::string> name;
  double rhs = 0.0;
};

// Names that pass, collide with generated keys, or break the name rules.
const std::vector<std::string> kNames = {"a",  "b",   "r1",   "c0",    "c1",  "c2", "c3",  "x_y", "Ünter",
                                         "",   "_x",  "1a",   "inf",   "Nan2", "é",  "\xff", "c10", "infinite"};

Row random_row(std::mt19937_64& rng, std::size_t num_vars) {
  static const double kValues[] = {0.0, -0.0, 1.5, -2.0, 3.0, std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), 1e300};
  Row row;
  const std::size_t n = rng() % 5;
  for (std::size_t k = 0; k < n; ++k) {
    // n is 0 to 4, and coefficients draw only from the first five values, so they are finite,
    // possibly signed zero, while offset and rhs draw from all eight and can be infinite, NaN or
    // 1e300.
    row.terms.push_back(OneVarTerm{static_cast<VarId>(rng() % num_vars), kValues[rng() % 5]});
  }
  row.offset = kValues[rng() % 8];
  // rng() % 3 yields only the Comparator values 0, 1 and 2; a name is set two times in three,
  // often one that breaks the name rules.
  row.comparator = static_cast<Comparator>(rng() % 3);
  if (rng() % 3 != 0) row.name = kNames[rng() % kNames.size()];
  row.rhs = kValues[rng() % 8];
  return row;
}

// Builds a fresh left-hand side on every call, because each path takes its own Expression; terms
// first, then the offset.
Expression lhs_of(const ArcEnv& env, const Row& row) {
  Expression lhs(env);
  lhs.add_linear_terms(row.terms);
  lhs.add_offset(row.offset);
  return lhs;
}


// Compares bit patterns, so a NaN matches a NaN with the same bits and -0.0 differs from 0.0,
// unlike ==.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Walks both collections by position, requiring the same key, name, auto_name flag and comparator,
// and bitwise-equal rhs, offset and linear terms in the same order.
void expect_same_collections(const ConstraintCollection& expected, const ConstraintCollection& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto& [key, want] = expected.at_position(k);
    const auto& [actual_key, got] = actual.at_position(k);
    EXPECT_EQ(key, actual_key);
    EXPECT_EQ(want.name(), got.name());
    EXPECT_EQ(want.auto_name(), got.auto_name());
    EXPECT_EQ(want.comparator(), got.comparator());
    EXPECT_TRUE(same_bits(want.rhs(), got.rhs())) << key;
    EXPECT_TRUE(same_bits(want.lhs().offset(), got.lhs().offset())) << key;
    const auto want_terms = want.lhs().linear().terms();
    const auto got_terms = got.lhs().linear().terms();
    ASSERT_EQ(want_terms.size(), got_terms.size()) << key;
    for (std::size_t t = 0; t < want_terms.size(); ++t) {
      EXPECT_EQ(want_terms[t].idx, got_terms[t].idx);
      EXPECT_TRUE(same_bits(want_terms[t].bias, got_terms[t].bias));
    }
  }
}

TEST(ConstraintAppend, EqualsCreateThenAddOnGeneratedRows) {
  constexpr std::size_t kVars = 6;
  ArcEnv env;
  for (const char* name : {"x0", "x1", "x2", "x3", "x4", "x5"}) env.add_variable(name, Vtype::Real, LazyBounds::absent());
  // A fixed seed makes all 300 rounds reproducible; each round builds 0 to 29 rows, so empty
  // collections are covered too.
  std::mt19937_64 rng(2024);
  for (int round = 0; round < 300; ++round) {
    ConstraintCollection expected;
    ConstraintCollection actual;
    const std::size_t rows = rng() % 30;
    for (std::size_t r = 0; r < rows; ++r) {
      const Row row = random_row(rng, kVars);
      // Both paths draw the same counter values.
      const std::uint64_t before = next_constraint_number();
      // model_error_outcome turns the call into "ok" or a description of the ModelError it threw,
      // so a bad row must fail the same way on both paths.
      const std::string want = model_error_outcome([&] {
        expected.add(Constraint::create(lhs_of(env, row), row.comparator, row.name, row.rhs));
      });
      const std::uint64_t between = next_constraint_number();
      const std::string got = model_error_outcome([&] {
        // append_created takes a string_view name, so the owned optional string is viewed; row
        // outlives the call.
        const std::optional<std::string_view> name =
            row.name ? std::optional<std::string_view>(*row.name) : std::nullopt;
        actual.append_created(lhs_of(env, row), row.comparator, name, row.rhs);
      });
      const std::uint64_t after = next_constraint_number();
      ASSERT_EQ(want, got) << "round " << round << " row " << r;
      EXPECT_EQ(between - before, after - between);
    }
    // Compared once per round, after every row, so a failing row that left partial state in only
    // one collection shows up here.
    expect_same_collections(expected, actual);
  }
}

}  // namespace
}  // namespace qvm
