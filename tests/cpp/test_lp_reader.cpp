#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core_test_util.hpp"
#include "translate/lp/product_expansion.hpp"
#include "translate/lp/reader.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/lp/token.hpp"
#include "translate/lp/tokenizer.hpp"
#include "translate/lp/writer.hpp"
#include "util/available_memory.hpp"
#include "util/number_format.hpp"
#include "mps_file_util.hpp"
#include "translate_test_util.hpp"

namespace qvm {
namespace {

using translate::lp::lp_read_model;
using translate::lp::lp_write_model;
using namespace translate_test;

// An objective in the standard frame, read back.
Model read_objective(const std::string& objective, const std::string& rest = "") {
  return lp_read_model("Minimize\n" + objective + "\nSubject To\n" + rest + "End\n");
}

// The objective of `text` equals the objective of `same` (by names).
void expect_same_objective(const std::string& text, const std::string& same) {
  const Model a = read_objective(text);
  const Model b = read_objective(same);
  EXPECT_TRUE(a.objective().equal_contents(b.objective())) << text << " vs " << same;
}

TEST(LpTermParser, EquivalentForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2 x", "2 * x"},
      {"x y", "x * y"},
      {"2 ^ 3 x", "8 x"},
      {"x ^ 2", "x x"},
      {"(x + y) ^ 2", "2 x + 2 y"},
      {"x - (y + z)", "x - y - z"},
      {"- - x", "-1 x"},
      {"x + - y", "x - y"},
      {"[ 2 x * y ] / 2", "x y"},
      {"[ x * y ]", "x y"},
      {"1e-05 x", "0.00001 x"},
      {"2.5E3 x", "2500 x"},
      {"x ) * + y", "x + y"},
      {"3 + x", "x + 3"},
      {"2 (x + 1) (x - 1)", "2 x x - 2"},
      // products of sums are multiplied out term by term; groups of one
      // term are factors, groups without terms make the product 0
      {"(x + y) (x - y)", "x x - y y"},
      {"x (y + 2) (z + 1) 3", "3 x y z + 3 x y + 6 x z + 6 x"},
      {"(2) (x + y)", "2 x + 2 y"},
      {"(x) (y) (z)", "x y z"},
      {"(0) (x + y) + z", "z"},
      {"(x + 0 y) (y + 1)", "x y + x"},
      {"- (x + y) (z + 1) + (x + y) z", "- x - y"},
      // a factor 0.0 empties the collected terms
      {"(x + y) (x + z) 0", "0"},
      // a variable forms no product with its constant 0.0: an infinite
      // coefficient gives no NaN term
      {"(9 - 9e308 s) c", "9 c - 1e999 s c"},
      {"(1 - 9e308 s) c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11 c12 c13 c14 c15 c16 c17",
       "c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11 c12 c13 c14 c15 c16 c17 "
       "- 1e999 s c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11 c12 c13 c14 c15 c16 c17"},
  };
  for (const auto& [text, same] : cases) expect_same_objective(text, same);
  // Emptied by its factor 0.0, a product leaves no quadratic part and no
  // variable: degree 0.
  const Expression zero = read_objective("(x + y) (x + z) 0").objective();
  EXPECT_FALSE(zero.has_quadratic());
  EXPECT_EQ(zero.num_variables(), 0u);
  EXPECT_EQ(zero.degree(), 0u);
}

TEST(LpTermParser, ZeroFactorLeavesNoTermButCreatesTheVariable) {
  const Model m = read_objective("0 x + y");
  EXPECT_EQ(m.objective().linear().size(), 1u);
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"x", "y"}));
}

TEST(LpTermParser, BinarySquareIsTheVariable) {
  const Model m = read_objective("x ^ 2 + [ 2 x * x ] / 2", "Binaries\n x\n");
  EXPECT_TRUE(m.objective().equal_contents(read_objective("2 x", "Binaries\n x\n").objective()));
}

// A product of twelve sums of ten variables: 293,930 terms of twelve
// factors once collected.
const std::string kManyGroupsText = [] {
  std::string text = "Minimize\n";
  for (int k = 0; k < 12; ++k) text += " (a + b + c + d + e + f + g + h + i + j)";
  return text + "\nEnd";
}();
// (a0 + ... + a{n-1}) times (b0 + ... + b{n-1}), or the first sum squared.
std::string sum_of(const char* prefix, std::size_t n) {
  std::string sum;
  for (std::size_t k = 0; k < n; ++k) sum += (k == 0 ? "" : " + ") + numbered(prefix, k);
  return sum;
}
std::string product_of_sums(std::size_t n, bool squared = false) {
  return "Minimize\n obj: (" + sum_of("a", n) + ") (" + sum_of(squared ? "a" : "b", n) + ")\nEnd";
}
// 8193^2 distinct terms, past the limit of 2^26: refused before they are
// formed (no variable in both sums, every term its own).
const std::string kTooManyTermsText = product_of_sums(8193);
const char* const kTooManyTerms = kTooManyTermsText.c_str();
// A sum of 32,769 terms squared: more than 2^30 pairs to form, refused
// before they are formed.
const std::string kTooManyPairsText = product_of_sums(32769, true);
const char* const kTooManyPairs = kTooManyPairsText.c_str();
// The refused product with a malformed power in a last group.
const std::string kTooManyTermsThenBadPowerText =
    kTooManyTermsText.substr(0, kTooManyTermsText.size() - 4) + " (x ^ 3)\nEnd";
const char* const kTooManyTermsThenBadPower = kTooManyTermsThenBadPowerText.c_str();

// Constraint lines of one name each, as many names as are numbered at a
// time and one more, and a line without an operator that continues the last.
std::string continued_constraints(std::size_t lines) {
  std::string text = "Subject To\n";
  for (std::size_t k = 0; k < lines; ++k) text += " c" + std::to_string(k) + ": v" + std::to_string(k) + " <= 1\n";
  return text + " + z\nEnd";
}
const std::string kContinuedText1024 = continued_constraints(1024);
const std::string kContinuedText1025 = continued_constraints(1025);

// An objective of k sums (x + y) multiplied, then the sections `rest`.
std::string sums_text(int k, const std::string& rest = "") {
  std::string text = "Minimize\n obj:";
  for (int g = 0; g < k; ++g) text += " (x + y)";
  text += '\n';
  text += rest;
  text += "End";
  return text;
}
// Twenty sums (1 + bk) of distinct binaries: 2^20 distinct terms once
// collected.
const std::string kTwentyBinarySumsText = [] {
  std::string text = "Minimize\n obj:";
  std::string binaries = "Binaries\n";
  for (int k = 0; k < 20; ++k) {
    text += " (1 + b" + std::to_string(k) + ")";
    binaries += " b" + std::to_string(k);
  }
  return text + "\n" + binaries + "\nEnd";
}();
// The sum of every product of a set of thirteen binaries, squared: the
// 2^26 pairs of its terms merge into 2^13 terms.
const std::string kSubsetSumSquaredText = [] {
  std::string sum;
  std::string binaries = "Binaries\n";
  for (int mask = 0; mask < (1 << 13); ++mask) {
    sum += mask == 0 ? "1" : " +";
    for (int k = 0; k < 13; ++k) {
      if (mask >> k & 1) sum += " b" + std::to_string(k);
    }
  }
  for (int k = 0; k < 13; ++k) binaries += " b" + std::to_string(k);
  return "Minimize\n obj: (" + sum + ") (" + sum + ")\n" + binaries + "\nEnd";
}();

// 20,000 variables, more than are entered at a time, then an invalid name
// and, last in byte order, a binary's invalid bound: each name is checked
// and entered in byte order, so the name is reported.
const std::string kBadBoundAfterBadNameText = [] {
  std::string text = "Minimize\n obj: 0";
  for (int k = 0; k < 20000; ++k) text += " + y" + std::to_string(k);
  return text + "\nBounds\n zz <= 2\nGenerals\n z-1\nBinaries\n zz\nEnd";
}();
const char* const kBadBoundAfterBadName = kBadBoundAfterBadNameText.c_str();
// The same with the binary first in byte order: its bound is reported.
const std::string kBadBoundBeforeBadNameText = [] {
  std::string text = "Minimize\n obj: 0";
  for (int k = 0; k < 20000; ++k) text += " + y" + std::to_string(k);
  return text + "\nBounds\n a <= 2\nGenerals\n z-1\nBinaries\n a\nEnd";
}();
const char* const kBadBoundBeforeBadName = kBadBoundBeforeBadNameText.c_str();

// Below the limit a product of sums is multiplied out in full: (x + y)^15
// over binary variables is x + y + (2^15 - 2) x y; over real variables it
// has a term x^j y^(15-j) with the binomial coefficient for every j.
TEST(LpTermParser, ProductOfSumsBelowTheLimit) {
  const Model binary = lp_read_model(sums_text(15, "Binaries\n x y\n"));
  EXPECT_EQ(binary.objective().get_linear(0), 1.0);
  EXPECT_EQ(binary.objective().get_quadratic(0, 1), 32766.0);
  const Model real = lp_read_model(sums_text(15));
  ASSERT_TRUE(real.objective().higher_order());
  EXPECT_EQ(real.objective().higher_order()->size(), 16u);  // j = 0 .. 15
  std::vector<VarId> ids(15, 1);
  std::fill(ids.begin(), ids.begin() + 5, 0);
  EXPECT_EQ(real.objective().get_higher_order(ids), 3003.0);  // 15 choose 5
}

// A product of sums is collected after each group, so only the collected
// product counts against the limit: (x + y)^16 has three terms over
// binaries and seventeen over reals, (x + y)^100 over reals 101 terms of
// 100 factors.
TEST(LpTermParser, ProductsOfSumsCollectAfterEachGroup) {
  const Model binary = lp_read_model(sums_text(16, "Binaries\n x y\n"));
  EXPECT_EQ(testing::stored(binary.objective()),
            (testing::StoredItems{{{0}, 1.0}, {{1}, 1.0}, {{0, 1}, 65534.0}, {{}, 0.0}}));
  const Model real = lp_read_model(sums_text(16));
  ASSERT_TRUE(real.objective().higher_order());
  EXPECT_EQ(real.objective().higher_order()->size(), 17u);
  std::vector<VarId> ids(16, 1);
  std::fill(ids.begin(), ids.begin() + 5, 0);
  EXPECT_EQ(real.objective().get_higher_order(ids), 4368.0);  // 16 choose 5
  const Model long_real = lp_read_model(sums_text(100));
  ASSERT_TRUE(long_real.objective().higher_order());
  EXPECT_EQ(long_real.objective().higher_order()->size(), 101u);
  EXPECT_EQ(long_real.objective().get_higher_order(std::vector<VarId>(100, 0)), 1.0);
  std::vector<VarId> half(100, 1);
  std::fill(half.begin(), half.begin() + 50, 0);
  // 100 choose 50
  EXPECT_NEAR(long_real.objective().get_higher_order(half) / 1.008913445455642e29, 1.0, 1e-12);
}

// Products within the limits are read in full however many terms they
// form from a short text: the terms of each degree, and the coefficient of
// one term (its variables by name).
TEST(LpTermParser, LargeProductsWithinTheLimitsRead) {
  struct Row {
    std::string text;
    std::size_t linear, pairs, higher;
    std::vector<std::string> term;
    double coefficient;
  };
  std::string long_sum = "Minimize\n obj: (a0 + a1) (" + sum_of("b", 400000) + ")\nEnd";
  const std::vector<std::string> twenty = [] {
    std::vector<std::string> names;
    for (int k = 0; k < 20; ++k) names.push_back("b" + std::to_string(k));
    return names;
  }();
  // A sum times many variables: its terms take every factor.
  std::string many_variables = "Minimize\n obj: (a + b)";
  std::vector<std::string> b_term = {"b"};
  for (std::size_t k = 0; k < 100000; ++k) {
    b_term.push_back(numbered("x", k));
    many_variables += " " + b_term.back();
  }
  many_variables += "\nEnd";
  const std::vector<Row> rows = {
      {product_of_sums(578), 0, 334084, 0, {"a577", "b3"}, 1.0},
      {many_variables, 0, 0, 2, b_term, 1.0},
      {long_sum, 0, 800000, 0, {"a1", "b399999"}, 1.0},
      {kManyGroupsText, 0, 0, 293930, std::vector<std::string>(12, "c"), 1.0},
      {kTwentyBinarySumsText, 20, 190, (std::size_t{1} << 20) - 211, twenty, 1.0},
      // each set is the union of 3^k pairs of its subsets
      {kSubsetSumSquaredText, 13, 78, 8192 - 92, std::vector<std::string>(twenty.begin(), twenty.begin() + 13),
       1594323.0},
  };
  for (const Row& row : rows) {
    const Model m = lp_read_model(row.text);
    const Expression& e = m.objective();
    EXPECT_EQ(e.linear().size(), row.linear);
    EXPECT_EQ(e.quadratic() ? e.quadratic()->num_pairs() : 0, row.pairs);
    EXPECT_EQ(e.higher_order() ? e.higher_order()->size() : 0, row.higher);
    std::vector<VarId> ids;
    for (const std::string& name : row.term) ids.push_back(m.env().get_variable(name).id());
    std::sort(ids.begin(), ids.end());
    const double c = ids.size() == 2 ? e.get_quadratic(ids[0], ids[1]) : e.get_higher_order(ids);
    EXPECT_EQ(c, row.coefficient) << row.term.front();
  }
}

// The same products are refused (std::bad_alloc) when the memory left
// cannot hold them: the 2^20 terms of twenty binary sums as they are formed,
// the 334,084 pairs of two sums as they become the objective.
TEST(LpTermParser, ProductsBeyondTheMemoryLeftAreRefused) {
  const AssumedAvailableMemory left(1024 * 1024);
  for (const std::string& text : {kTwentyBinarySumsText, product_of_sums(578)}) {
    EXPECT_THROW((void)lp_read_model(text), std::bad_alloc) << text.substr(0, 40);
  }
}

// Once each factor is a step of its own, the core's steps count their pairs
// toward the product's limit: under a limit of 100,000 pairs, a sum of 1,000
// terms with an infinite coefficient times (b) 40 times (about 80,000 pairs)
// is read, 100 times is refused.
TEST(LpTermParser, ProductsBeyondThePairLimitAreRefused) {
  const translate::lp::AssumedPairLimit limit(100000);
  const auto steps = [](int groups) {
    std::string text = "Minimize\n obj: (1e999 " + sum_of("x", 1000) + ")";
    for (int k = 0; k < groups; ++k) text += " (b)";
    return text + "\nBinaries\n b\nEnd";
  };
  EXPECT_NO_THROW((void)lp_read_model(steps(40)));
  expect_error([&] { (void)lp_read_model(steps(100)); }, ErrorKind::Translation,
               "translation error: product of parenthesised groups too large");
}

// A thousand products of fifteen sums (x + y), joined by '+': each is
// collected group by group, and the objective is 1000 times (x + y)^15.
TEST(LpTermParser, ManyProductsOfSumsAddUp) {
  std::string text = "Minimize\n obj: ";
  for (int p = 0; p < 1000; ++p) {
    if (p > 0) text += " + ";
    for (int g = 0; g < 15; ++g) text += g == 0 ? "(x + y)" : " (x + y)";
  }
  text += "\nEnd";
  const Model m = lp_read_model(text);
  ASSERT_TRUE(m.objective().higher_order());
  EXPECT_EQ(m.objective().higher_order()->size(), 16u);
  double binomial = 1.0;  // 15 choose j
  for (std::size_t j = 0; j <= 15; ++j) {
    std::vector<VarId> ids(15, 1);
    std::fill(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(j), 0);
    EXPECT_EQ(m.objective().get_higher_order(ids), 1000.0 * binomial) << j;
    binomial = binomial * static_cast<double>(15 - j) / static_cast<double>(j + 1);
  }
}

// Stored terms whose coefficients compare as numbers, NaN equal to NaN.
struct Coefficient {
  double value;
  bool operator==(const Coefficient& o) const {
    return value == o.value || (std::isnan(value) && std::isnan(o.value));
  }
  friend std::ostream& operator<<(std::ostream& out, const Coefficient& c) { return out << c.value; }
};
std::vector<std::pair<std::vector<VarId>, Coefficient>> comparable(const testing::StoredItems& items) {
  std::vector<std::pair<std::vector<VarId>, Coefficient>> out;
  for (const auto& [ids, c] : items) out.emplace_back(ids, Coefficient{c});
  return out;
}

// Whether two expressions store the same terms in the same order, their
// coefficients equal as numbers (NaN equal to NaN), compared part by part
// for expressions too long to list term by term.
bool same_terms(const Expression& a, const Expression& b) {
  const auto same = [](double x, double y) { return Coefficient{x} == Coefficient{y}; };
  const auto la = a.linear().terms();
  const auto lb = b.linear().terms();
  if (!std::equal(la.begin(), la.end(), lb.begin(), lb.end(), [&](const OneVarTerm& x, const OneVarTerm& y) {
        return x.idx == y.idx && same(x.bias, y.bias);
      })) {
    return false;
  }
  const auto pairs = [](const Expression& e) {
    std::vector<PairTerm> out;
    if (e.quadratic()) e.quadratic()->for_each([&](VarId i, VarId j, double c) { out.push_back({i, j, c}); });
    return out;
  };
  const std::vector<PairTerm> qa = pairs(a);
  const std::vector<PairTerm> qb = pairs(b);
  if (!std::equal(qa.begin(), qa.end(), qb.begin(), qb.end(), [&](const PairTerm& x, const PairTerm& y) {
        return x.row == y.row && x.col == y.col && same(x.bias, y.bias);
      })) {
    return false;
  }
  const auto higher = [](const Expression& e) {
    testing::StoredItems out;
    if (e.higher_order()) {
      for (const auto& [key, value] : e.higher_order()->entries()) out.push_back({key, value});
    }
    return out;
  };
  return comparable(higher(a)) == comparable(higher(b)) && same(a.offset(), b.offset());
}

// A product of groups is the core's product: the sign, then each number,
// variable and group multiplied in turn (Expression::scale_assign,
// mul_assign_var, mul_assign), over binary, spin, integer and real
// variables; a sum of products is each added in turn (add_assign); the
// stored terms agree exactly.
TEST(LpTermParser, ProductsOfGroupsAreTheCoreProducts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  ArcEnv env;
  const std::vector<std::pair<std::string, Vtype>> vars = {
      {"a", Vtype::Binary}, {"b", Vtype::Binary}, {"s", Vtype::Spin}, {"t", Vtype::Spin},
      {"i", Vtype::Integer}, {"j", Vtype::Integer}, {"r", Vtype::Real}, {"q", Vtype::Real}};
  for (const auto& [name, vtype] : vars) env.add_variable(name, vtype, LazyBounds::absent());
  std::vector<Vtype> vtypes;
  for (const auto& v : vars) vtypes.push_back(v.second);
  // A factor: a number, a name (or its square), or a group of (name or "",
  // coefficient).
  struct Factor {
    double number = 1.0;
    std::string name;
    std::vector<std::pair<std::string, double>> group;
    bool square = false;
  };
  const auto num = [](double n) { return Factor{n, "", {}}; };
  const auto var = [](std::string n) { return Factor{1.0, std::move(n), {}}; };
  const auto sq = [](std::string n) { return Factor{1.0, std::move(n), {}, true}; };
  const auto grp = [](std::vector<std::pair<std::string, double>> g) {
    return Factor{1.0, "", std::move(g)};
  };
  // A number as the text writes it: an infinite one past the largest.
  const auto number_text = [](double n) { return std::isinf(n) ? std::string("1e999") : float_to_text(n); };
  const auto term_text = [&](const std::string& name, double c) {
    std::string out = c < 0 ? "- " : "+ ";
    out += number_text(std::fabs(c));
    if (!name.empty()) {
      out += ' ';
      out += name;
    }
    return out;
  };
  const auto text_of = [&](double sign, const std::vector<Factor>& factors) {
    std::string out = sign < 0 ? "-" : "+";
    for (const Factor& f : factors) {
      if (!f.group.empty()) {
        out += " (";
        for (const auto& [name, c] : f.group) {
          out += ' ';
          out += term_text(name, c);
        }
        out += " )";
      } else {
        out += ' ';
        out += f.name.empty() ? number_text(f.number) : f.name;
        if (f.square) out += " ^ 2";
      }
    }
    return out;
  };
  const auto core_product = [&](const ArcEnv& in, double sign, const std::vector<Factor>& factors) {
    Expression product = Expression::constant(in, sign);
    for (const Factor& f : factors) {
      if (!f.group.empty()) {
        Expression group(in);
        for (const auto& [name, c] : f.group) {
          if (name.empty()) {
            group.add_offset(c);
          } else {
            group.add_var_assign(in.get_variable(name), c);
          }
        }
        product.mul_assign(group);
      } else if (f.name.empty()) {
        product.scale_assign(f.number);
      } else if (f.square) {
        product.mul_assign(in.get_variable(f.name).pow(2));
      } else {
        product.mul_assign_var(in.get_variable(f.name));
      }
    }
    return product;
  };
  const std::vector<std::pair<double, std::vector<Factor>>> rows = {
      {1, {grp({{"a", 1}, {"b", 1}}), grp({{"a", 1}, {"b", 1}}), grp({{"a", 1}, {"b", 1}})}},
      {1, {num(2), grp({{"s", 1}, {"t", 1}}), grp({{"s", 1}, {"t", -1}}), num(3)}},
      {-1,
       {grp({{"s", 1}, {"t", 1}, {"", 1}}), grp({{"s", 1}, {"t", 1}, {"", 1}}), grp({{"s", 1}, {"", -1}})}},
      {1, {grp({{"a", 1}, {"s", 2}}), grp({{"i", 1}, {"r", 1}}), grp({{"a", 1}, {"s", -1}}), var("r")}},
      {-1, {grp({{"r", 1}, {"q", 1}}), grp({{"r", 1}, {"q", 1}}), num(0.5), grp({{"i", 1}, {"", 1}})}},
      {1, {var("i"), grp({{"i", 1}, {"j", 1}}), grp({{"i", 1}, {"j", -1}}), var("j"), var("j")}},
      {1, {grp({{"a", 1}, {"b", 1}, {"", 2}}), var("a"), grp({{"a", 1}, {"b", 1}, {"", 2}}),
           grp({{"s", 1}, {"t", 1}})}},
      {1, {grp({{"i", 2}, {"a", 1}}), var("s"), grp({{"i", 1}, {"s", 1}}), grp({{"q", 1}, {"j", 3}}),
           grp({{"q", 1}, {"b", 1}}), var("t")}},
      {1, {grp({{"r", 1}, {"q", -1}}), grp({{"r", 1}, {"q", 1}}), num(0.0), grp({{"i", 1}, {"j", 1}})}},
      {1, {grp({{"s", 1}, {"t", 1}}), grp({{"a", 1}, {"b", -1}}), grp({{"s", 1}, {"t", -1}}),
           grp({{"a", 1}, {"b", 1}}), grp({{"i", 1}, {"r", 1}})}},
      {1, {grp({{"r", 1}, {"q", 1}}), grp({{"r", 1}, {"q", -1}}), grp({{"r", 1}, {"q", 1}}),
           grp({{"r", 1}, {"q", -1}})}},
      {1, {grp({{"i", 1}, {"j", 1}, {"", 1}}), num(2), grp({{"i", 1}, {"j", -1}}), var("i"),
           grp({{"i", 1}, {"j", 1}})}},
      {-1, {grp({{"s", 1}, {"t", 1}}), grp({{"s", 1}, {"t", 1}}), grp({{"s", 1}, {"t", 1}}),
            grp({{"s", 1}, {"t", 1}}), num(0.25)}},
      {1, {grp({{"a", 0.1}, {"r", 0.3}, {"", 0.7}}), grp({{"a", 0.2}, {"q", 1.1}, {"r", 3}}), num(3),
           grp({{"r", 0.3}, {"a", 0.7}, {"j", 1.3}}), grp({{"b", 0.6}, {"q", 0.9}})}},
      // many products merge into each term: the sums' order shows
      {1, {grp({{"r", 0.1}, {"q", 0.3}, {"i", 0.7}, {"", 0.11}}), grp({{"r", 0.3}, {"q", 0.7}, {"i", 0.13}}),
           grp({{"r", 0.7}, {"q", 0.13}, {"i", 0.1}, {"", 0.3}}), grp({{"r", 0.13}, {"q", 0.1}, {"i", 0.3}}),
           grp({{"r", 0.1}, {"q", 0.3}, {"i", 0.7}, {"", 0.11}}), grp({{"r", 0.3}, {"q", 0.7}, {"i", 0.13}})}},
      {1, {grp({{"a", 0.1}, {"s", 0.3}, {"b", 0.7}, {"", 0.11}}), grp({{"a", 0.3}, {"t", 0.7}, {"s", 0.13}}),
           grp({{"b", 0.7}, {"s", 0.13}, {"t", 0.1}, {"", 0.3}}), grp({{"a", 0.13}, {"b", 0.1}, {"t", 0.3}}),
           grp({{"s", 0.1}, {"t", 0.3}, {"a", 0.7}, {"", 0.11}})}},
      // infinite and NaN coefficients: a variable forms no product with its
      // constant 0.0, a group (of one term, of none, of several) does
      {1, {grp({{"", 9}, {"r", -inf}}), var("q")}},
      {1, {grp({{"", 1}, {"s", -inf}}), var("a"), var("s"), var("i"), var("r"), var("a"), var("s")}},
      {-1, {grp({{"a", inf}, {"b", 1}}), var("a"), var("b"), var("t"), var("t"), var("j"), var("j")}},
      {1, {grp({{"i", inf}, {"", 2}}), grp({{"j", 1}}), var("j"), grp({{"r", 1}, {"", 1}})}},
      {1, {num(inf), grp({{"r", 1}}), var("q"), grp({{"r", 1}, {"q", -1}})}},
      {1, {var("s"), grp({{"t", inf}}), grp({{"a", 1}, {"b", 1}}), num(0)}},
      {1, {grp({{"r", inf}, {"r", -inf}, {"q", 1}}), var("r"), grp({{"i", 1}, {"", 1}}), var("q")}},
      {1, {grp({{"a", 1e308}, {"b", 1e308}}), num(10), grp({{"a", 1}}), var("b")}},
      {1, {grp({{"s", inf}, {"t", 1}}), grp({{"s", 1}, {"t", inf}}), var("s"), num(0.5), var("i"), var("t")}},
      {-1, {grp({{"a", inf}, {"s", 1}}), grp({{"i", 1}, {"j", 1}, {"", 1}}), num(0), var("a"), grp({{"r", 1}})}},
      {1, {grp({{"i", 2}, {"", inf}}), var("i"), var("i"), grp({{"r", 1}, {"r", -1}}), var("q")}},
      // like terms that come to 0.0 in a group stay stored in the product
      // where the core keeps them
      {-1, {var("r"), grp({{"", 7.67}}), var("i"), var("i"), grp({{"q", 10}, {"q", -10}, {"i", -3.18}}),
            var("s")}},
      // the constant 0.0 of a group of one term, of a group without terms,
      // of a square, and of the product after a variable, times a
      // coefficient that is not finite
      {1, {var("r"), grp({{"q", inf}})}},
      {-1, {grp({{"", 0}}), grp({{"b", 1}, {"", inf}})}},
      {1, {num(0), var("r"), grp({{"q", inf}})}},
      {1, {num(10), grp({{"a", 1e308}, {"r", 1}}), sq("a")}},
      {1, {grp({{"a", inf}, {"q", 1}}), sq("a"), sq("s"), sq("q")}},
      {1, {var("r"), num(inf)}},
      {1, {var("r"), num(inf), var("q")}},
      {1, {var("s"), num(inf), var("s"), num(2)}},
      {1, {grp({{"", 0}}), var("r"), num(inf)}},
      // coefficients that come to infinity from finite numbers, then 0
      {1, {num(1e308), var("r"), num(10), num(0)}},
      {1, {var("r"), num(1e308), num(10), var("q"), num(0), grp({{"i", 1}, {"", 1}})}},
      {1, {grp({{"r", 1e308}, {"q", 1}}), num(10), num(0), grp({{"i", inf}, {"", 1}})}},
      {1, {grp({{"r", 1e308}, {"q", 1}}), grp({{"r", 10}}), grp({{"", 0}}), grp({{"i", 1}, {"", inf}})}},
      // like terms that come to 0.0 by a square stay stored where the core
      // keeps them, and the constants of a group add in turn around a
      // product of several steps
      {1,
       {grp({{"s", -9.52}, {"s", 10}, {"i", -1.81}}), sq("i"), sq("j"), grp({{"", -10}, {"a", 10}}), sq("a"),
        num(2.5)}},
      {-1, {var("r"), grp({{"", 7.67}}), sq("i"), grp({{"q", 10}, {"q", -10}, {"i", -3.18}}), var("s")}},
      {1, {var("b"), grp({{"", 0.65}, {"t", -inf}, {"", 8.24}, {"", 6.89}}), var("s")}},
      // a coefficient that comes to 0.0 from numbers other than 0 leaves its
      // term stored, and a later coefficient that is not finite makes it NaN
      {1, {var("r"), num(1e-308), num(1e-308), num(inf)}},
      {1, {var("r"), num(5e-324), num(0.5), num(inf)}},
      {1, {var("r"), var("q"), num(1e-200), num(1e-200), num(inf)}},
      {1, {var("r"), num(1e-308), num(1e-308), grp({{"q", inf}})}},
      {1, {var("r"), var("q"), num(1e-200), num(1e-200)}},
      {-1, {var("r"), num(1e-200), var("q"), num(1e-200), var("i"), num(1e-200)}},
      // a factor 0 at the end of a product empties it, also before a number
      // that is not finite
      {1, {var("r"), var("q"), var("i"), num(0), num(inf)}},
      {1, {var("r"), var("q"), var("i"), num(0)}},
  };
  using Product = std::pair<double, std::vector<Factor>>;
  // Sums whose terms meet like terms where rounding shows the order in
  // which they join: a binary square, a product with a group, a constant
  // after one, a pair before one; and a product emptied by its factor 0
  // before one whose coefficient comes to 0.0.
  const std::vector<std::vector<Product>> sums = {
      {{-1, {var("a"), var("a")}}, {1, {var("a")}}, {1, {var("a"), num(1e-200)}}},
      {{-1, {var("a"), var("a")}}, {1, {var("a")}}, {1, {num(0.1), var("a")}}},
      {{1, {var("a"), var("a")}}, {1, {num(0.1), var("a")}}, {-1, {var("a")}}},
      // a square after the plain terms of its step joins after them
      {{1, {var("a")}}, {1, {num(0.1), var("a")}}, {-1, {var("a"), var("a")}}},
      {{1, {num(0.1), var("a")}}, {1, {var("a")}}, {-1, {sq("a")}}},
      {{-1, {var("a")}}, {1, {num(0.1), var("a")}}, {1, {var("a"), var("a")}}},
      {{1, {var("r")}}, {1, {num(0.1), var("r")}}, {-1, {grp({{"r", 1}})}}},
      {{1, {num(1)}}, {1, {grp({{"", 1e-200}})}}, {-1, {num(1)}}},
      {{-1, {var("r"), var("q")}}, {1, {var("r"), var("q")}}, {1, {grp({{"r", 1}}), var("q"), num(1e-200)}}},
      {{1, {grp({{"r", 1}, {"q", 1}}), num(0)}}, {1, {var("q"), var("i"), num(1e-200), num(1e-200)}}},
  };
  // And generated products: two to five groups of up to five terms, with
  // numbers and variables between them, coefficients of a few digits.
  std::vector<std::pair<double, std::vector<Factor>>> all = rows;
  std::mt19937 rng(29);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto coefficient = [&] { return static_cast<double>(1 + pick(999)) / 100.0; };
  for (int k = 0; k < 300; ++k) {
    std::vector<Factor> factors;
    const std::size_t groups = 2 + pick(4);
    for (std::size_t g = 0; g < groups; ++g) {
      std::vector<std::pair<std::string, double>> group;
      const std::size_t terms = 2 + pick(4);
      for (std::size_t t = 0; t < terms; ++t) {
        const std::size_t v = pick(vars.size() + 1);
        group.emplace_back(v == vars.size() ? "" : vars[v].first, pick(4) == 0 ? -coefficient() : coefficient());
      }
      factors.push_back(grp(std::move(group)));
      if (pick(4) == 0) factors.push_back(var(vars[pick(vars.size())].first));
      if (pick(4) == 0) factors.push_back(num(coefficient()));
    }
    all.emplace_back(pick(2) == 0 ? 1.0 : -1.0, std::move(factors));
  }
  // And products whose coefficients come to infinity or to 0.0 or are
  // infinite or 0.0: one to four groups of up to four terms, variables,
  // squares and numbers (written without a sign) before and between them.
  const auto extreme = [&] {
    constexpr double kPool[] = {0.0, 1e308, inf, 10.0, 1e-308, 5e-324};
    return pick(3) == 0 ? kPool[pick(std::size(kPool))] : coefficient();
  };
  const auto some_variable = [&] {
    const std::string& name = vars[pick(vars.size())].first;
    return pick(3) == 0 ? sq(name) : var(name);
  };
  for (int k = 0; k < 300; ++k) {
    std::vector<Factor> factors;
    if (pick(2) == 0) factors.push_back(pick(2) == 0 ? some_variable() : num(extreme()));
    const std::size_t groups = 1 + pick(4);
    for (std::size_t g = 0; g < groups; ++g) {
      std::vector<std::pair<std::string, double>> group;
      const std::size_t terms = 1 + pick(4);
      for (std::size_t t = 0; t < terms; ++t) {
        const std::size_t v = pick(vars.size() + 1);
        group.emplace_back(v == vars.size() ? "" : vars[v].first, pick(4) == 0 ? -extreme() : extreme());
      }
      factors.push_back(grp(std::move(group)));
      if (pick(3) == 0) factors.push_back(some_variable());
      if (pick(3) == 0) factors.push_back(num(extreme()));
      if (pick(4) == 0) factors.push_back(some_variable());
    }
    all.emplace_back(pick(2) == 0 ? 1.0 : -1.0, std::move(factors));
  }
  const auto is_spin = [](const Factor& f) {
    const auto spin = [](const std::string& name) { return name == "s" || name == "t"; };
    return spin(f.name) ||
           std::any_of(f.group.begin(), f.group.end(), [&](const auto& term) { return spin(term.first); });
  };
  std::vector<std::vector<Product>> all_sums;
  for (Product& product : all) all_sums.push_back({std::move(product)});
  all_sums.insert(all_sums.end(), sums.begin(), sums.end());
  for (const std::vector<Product>& sum : all_sums) {
    std::string text;
    for (const auto& [sign, factors] : sum) text += (text.empty() ? "" : " ") + text_of(sign, factors);
    const auto core_sum = [&](const ArcEnv& in) {
      Expression total(in);
      for (const auto& [sign, factors] : sum) total.add_assign(core_product(in, sign, factors));
      return total;
    };
    translate::lp::LpTokenBatch batch;
    translate::lp::lp_tokenize(text, batch);
    std::vector<VarId> symbol_ids;
    for (std::string_view name : batch.names) symbol_ids.push_back(env.get_variable(name).id());
    const translate::lp::TermContext context{env, symbol_ids, vtypes};
    const Expression read = translate::lp::lp_parse_terms(batch.tokens, context);
    EXPECT_EQ(comparable(testing::stored(read)), comparable(testing::stored(core_sum(env)))) << text;
    // Read as an objective, along every path of the reader, in the
    // reader's environment (LP has no spins).
    if (std::any_of(sum.begin(), sum.end(), [&](const Product& p) {
          return std::any_of(p.second.begin(), p.second.end(), is_spin);
        })) {
      continue;
    }
    const Model model = read_objective(text, "Binaries\n a b\nGenerals\n i j\n");
    const Expression in_model = core_sum(model.env());
    EXPECT_EQ(comparable(testing::stored(model.objective())), comparable(testing::stored(in_model))) << text;
  }
  // And products of a long sum: 22 numbers scale its 100,000 terms one at
  // a time, and past the work done in turn an infinite coefficient still
  // meets the constant 0.0 of a later group of one term, in 1,000,000 NaN
  // terms. Finite numbers that overflow once they scale the sum keep those
  // NaN terms too, and so does a NaN coefficient in the sum itself.
  constexpr std::size_t kLong = 1000000;
  ArcEnv wide;
  std::vector<Vtype> wide_vtypes(kLong + 2, Vtype::Real);
  std::vector<std::pair<std::string, double>> long_sum;
  for (std::size_t k = 0; k < kLong; ++k) {
    long_sum.emplace_back(numbered("x", k), 1.0);
    wide.add_variable(long_sum.back().first, Vtype::Real, LazyBounds::absent());
  }
  wide.add_variable("c", Vtype::Real, LazyBounds::absent());
  wide.add_variable("r", Vtype::Real, LazyBounds::absent());
  const std::vector<Factor> scaled = [&] {
    std::vector<Factor> factors = {grp({long_sum.begin(), long_sum.begin() + 100000})};
    factors.insert(factors.end(), 22, num(0.3));
    return factors;
  }();
  const std::vector<Factor> past_the_turn = {grp(long_sum), num(1e308), num(10), grp({{"c", 1}})};
  const std::vector<Factor> overflowing = {grp(long_sum), num(1e200), num(1e200), grp({{"c", 1}})};
  const std::vector<Factor> nan_in_the_sum = [&] {
    std::vector<std::pair<std::string, double>> sum = {{"r", inf}, {"r", -inf}};
    sum.insert(sum.end(), long_sum.begin(), long_sum.end());
    return std::vector<Factor>{grp(std::move(sum)), num(2), num(2), grp({{"c", 1}})};
  }();
  std::vector<Expression> long_reads;
  for (const std::vector<Factor>* factors : {&scaled, &past_the_turn, &overflowing, &nan_in_the_sum}) {
    const std::string text = text_of(1, *factors);
    translate::lp::LpTokenBatch batch;
    translate::lp::lp_tokenize(text, batch);
    std::vector<VarId> symbol_ids;
    for (std::string_view name : batch.names) symbol_ids.push_back(wide.get_variable(name).id());
    const translate::lp::TermContext context{wide, symbol_ids, wide_vtypes};
    long_reads.push_back(translate::lp::lp_parse_terms(batch.tokens, context));
    EXPECT_TRUE(same_terms(long_reads.back(), core_product(wide, 1, *factors))) << text.substr(0, 100);
  }
  EXPECT_EQ(long_reads[0].get_linear(0), 3.138105960899998e-12) << float_to_text(long_reads[0].get_linear(0));
  const auto nan_terms = [](const Expression& e) {
    std::size_t n = 0;
    for (const OneVarTerm& t : e.linear().terms()) n += std::isnan(t.bias) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(nan_terms(long_reads[1]), kLong);
  EXPECT_EQ(nan_terms(long_reads[2]), kLong);
  EXPECT_TRUE(std::isnan(long_reads[3].get_linear(wide.get_variable("r").id())));
}

// One product of many distinct variables is one term (read in n log n).
TEST(LpTermParser, LongProductIsOneTerm) {
  std::string text = "Minimize\n obj: 2";
  for (std::size_t k = 0; k < 100000; ++k) {
    text += ' ';
    text += numbered("x", k);
  }
  text += " x0\nBinaries\n x0\nEnd";
  const Model m = lp_read_model(text);
  ASSERT_TRUE(m.objective().higher_order());
  ASSERT_EQ(m.objective().higher_order()->size(), 1u);
  const auto& [key, coefficient] = *m.objective().higher_order()->entries().begin();
  EXPECT_EQ(key.size(), 100000u);  // the binary x0 twice counts once
  EXPECT_EQ(coefficient, 2.0);
}

class LpReaderErrors : public ReaderErrors<&lp_read_model> {};

TEST_P(LpReaderErrors, ExactMessage) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LpReaderErrors,
    ::testing::Values(
        ErrorCase{"Minimize\n x ^ 3\nEnd", ErrorKind::Translation,
                  "translation error: LP files do not support powering a variable with a power != 2.0, is "
                  "'3' a number "
                  "after the caret (^) symbol"},
        ErrorCase{"Minimize\n x ^ y\nEnd", ErrorKind::Translation,
                  "translation error: expected a number after the caret (^) symbol"},
        ErrorCase{"Minimize\n x ^\nEnd", ErrorKind::Translation,
                  "translation error: expected a number after the caret (^) symbol"},
        ErrorCase{"Minimize\n [ x ] / 3\nEnd", ErrorKind::Translation,
                  "translation error: Unexpected character: /"},
        ErrorCase{"Minimize\n _x\nEnd", ErrorKind::Translation, "translation error: Unexpected character: _"},
        ErrorCase{"Minimize\n x\ty\nEnd", ErrorKind::Translation,
                  "translation error: Unexpected character: \t"},
        ErrorCase{"Minimize\n 1.2.3 x\nEnd", ErrorKind::Translation,
                  "translation error: Invalid number: 1.2.3"},
        ErrorCase{
            "Minimize\n obj: x\n obj2: y\nEnd", ErrorKind::Translation,
            "translation error: Multiple objectives found in LP file. Only a single objective is supported."},
        ErrorCase{
            "Minimize\n x\nMaximize\n y\nEnd", ErrorKind::Translation,
            "translation error: Multiple objectives found in LP file. Only a single objective is supported."},
        ErrorCase{"Subject To\n c1: 5 >= x\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value ' x' for constraint 'c1: 5 >= x'"},
        ErrorCase{"Subject To\n c1: x =< 5\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value '< 5' for constraint 'c1: x =< 5'"},
        ErrorCase{"Subject To\n c: x <= +-3\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value ' +-3' for constraint 'c: x <= +-3'"},
        // Eight bytes of which the last is no digit (':' to '?' pass a
        // digit test that looks at the high half of each byte alone).
        ErrorCase{"Subject To\n c1: x <= 1234567:\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value ' 1234567:' for constraint 'c1: x <= 1234567:'"},
        ErrorCase{"Subject To\n c1: x <= 1234567?\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value ' 1234567?' for constraint 'c1: x <= 1234567?'"},
        ErrorCase{"Subject To\n c1: x + y\nBounds\nEnd", ErrorKind::Translation,
                  "translation error: No comparison operator found in constraint: c1: x + y"},
        ErrorCase{"Subject To\n x >= 1\n c0: y >= 2\nEnd", ErrorKind::DuplicateConstraintName,
                  "duplicate constraint name: c0"},
        ErrorCase{
            "Subject To\n 1c: x >= 1\nEnd", ErrorKind::ConstraintNameInvalid,
            "constraint name invalid: constraint names must start with an alphabetical character, is 1"},
        ErrorCase{"Bounds\n x < 5\nEnd", ErrorKind::Translation,
                  "translation error: unexpected bounds entry: x < 5"},
        ErrorCase{"Bounds\n 1 <= x <= 2 <= 3\nEnd", ErrorKind::Translation,
                  "translation error: invalid bounds with '4' parts, expected '2' or '3': 1 <= x <= 2 <= 3"},
        ErrorCase{"Bounds\n 1 >= x >= 0\nEnd", ErrorKind::Translation,
                  "translation error: invalid bounds with '3' parts, expected '2': 1 >= x >= 0"},
        ErrorCase{"Bounds\n x = 1 = 2\nEnd", ErrorKind::Translation,
                  "translation error: invalid bounds with '3' parts, expected '2': x = 1 = 2"},
        ErrorCase{"Bounds\n x <= 5\n y >= 1", ErrorKind::Translation,
                  "translation error: unexpected rest in LP file: \nx <= 5\ny >= 1"},
        // A malformed bounds line counts once its section ends; a text that
        // ends in that section fails for its rest instead.
        ErrorCase{"Bounds\n x < 5\n 2 <= y\n y <= 3 \\ note\n", ErrorKind::Translation,
                  "translation error: unexpected rest in LP file: \nx < 5\n2 <= y\ny <= 3"},
        ErrorCase{"Bounds\n y <= 3\n x < 5\n z <= 1 <= 2 <= 3\nGenerals\n y\nEnd", ErrorKind::Translation,
                  "translation error: unexpected bounds entry: x < 5"},
        ErrorCase{"Binaries\r\n x \\ first\r\n\\ a comment\r\n\r\n y  z\r\n", ErrorKind::Translation,
                  "translation error: unexpected rest in LP file:  x y  z"},
        ErrorCase{"Subject To\n c: x\n + y\n <= abc\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value ' abc' for constraint 'c: x + y <= abc'"},
        ErrorCase{"Subject To\n c: x\n + y <= 1\n d: z +\n w\nEnd", ErrorKind::Translation,
                  "translation error: Invalid RHS value ' 1  d: z + w' for constraint 'c: x + y <= 1  d: z + w'"},
        ErrorCase{kContinuedText1024.c_str(), ErrorKind::Translation,
                  "translation error: Invalid RHS value ' 1  + z' for constraint 'c1023: v1023 <= 1  + z'"},
        ErrorCase{kContinuedText1025.c_str(), ErrorKind::Translation,
                  "translation error: Invalid RHS value ' 1  + z' for constraint 'c1024: v1024 <= 1  + z'"},
        ErrorCase{"Bounds\n x >= 0.5\nGenerals\n x\nEnd", ErrorKind::Translation,
                  "translation error: Invalid bound for variable 'x'. Is 0.5, expected integer"},
        ErrorCase{"Bounds\n x <= 2\nBinaries\n x\nEnd", ErrorKind::Translation,
                  "translation error: Invalid upper bound for binary variable 'x'. Is 2, expected 1"},
        ErrorCase{"Bounds\n x >= -1\nBinaries\n x\nEnd", ErrorKind::Translation,
                  "translation error: Invalid lower bound for binary variable 'x'. Is -1, expected 0"},
        ErrorCase{"Bounds\n 3 <= 4\nEnd", ErrorKind::VariableNameInvalid,
                  "variable name '3' invalid: must start with an alphabetic character."},
        // names are checked and entered in byte order: the first failing
        // name gives the error
        ErrorCase{"Bounds\n 3 <= 4\n x <= 2\nBinaries\n x\nEnd", ErrorKind::VariableNameInvalid,
                  "variable name '3' invalid: must start with an alphabetic character."},
        ErrorCase{kBadBoundAfterBadName, ErrorKind::VariableNameInvalid,
                  "variable name 'z-1' invalid: must only contain alphanumeric characters, '_', ',', ')' or "
                  "'('"},
        ErrorCase{kBadBoundBeforeBadName, ErrorKind::Translation,
                  "translation error: Invalid upper bound for binary variable 'a'. Is 2, expected 1"},
        ErrorCase{"Minimize\n obj: b\nBounds\n b >= -2\nGenerals\n a-1\nBinaries\n b\nEnd",
                  ErrorKind::VariableNameInvalid,
                  "variable name 'a-1' invalid: must only contain alphanumeric characters, '_', ',', ')' or "
                  "'('"},
        ErrorCase{"Bounds\n a >= nan\n b >= 2.5\nGenerals\n a b\nEnd", ErrorKind::InvalidBounds,
                  "invalid bounds: Invalid lower bound for integer variable."},
        ErrorCase{"Bounds\n a >= 2.5\n b >= nan\nGenerals\n a b\nEnd", ErrorKind::Translation,
                  "translation error: Invalid bound for variable 'a'. Is 2.5, expected integer"},
        ErrorCase{"SOS\n s1: x:1 y:2\nEnd", ErrorKind::Translation,
                  "translation error: Unsupported section 's1: x:1 y:2'"},
        ErrorCase{"Semi-Continuous\n x\nEnd", ErrorKind::Translation,
                  "translation error: Unsupported section 'x'"},
        ErrorCase{"semis\n x\nEnd", ErrorKind::Translation, "translation error: Unsupported section 'x'"},
        ErrorCase{"model.lp", ErrorKind::Translation,
                  "translation error: Unexpected content before first section: model.lp"},
        ErrorCase{kTooManyTerms, ErrorKind::Translation,
                  "translation error: product of parenthesised groups too large"},
        ErrorCase{kTooManyPairs, ErrorKind::Translation,
                  "translation error: product of parenthesised groups too large"},
        // refused once the product is read: a later group's own error first
        ErrorCase{kTooManyTermsThenBadPower, ErrorKind::Translation,
                  "translation error: LP files do not support powering a variable with a power != 2.0, is "
                  "'3' a number after the caret (^) symbol"},
        ErrorCase{"Minimize\n"
                  "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                  "((((((((((((((((((x\nEnd",
                  ErrorKind::Translation, "translation error: nesting deeper than 100 levels"},
        ErrorCase{
            "Minimize\n"
            "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
            "[[[[[[[[[[[x\nEnd",
            ErrorKind::Translation, "translation error: nesting deeper than 100 levels"}));

TEST(LpReader, SectionsAndNames) {
  const Model m = lp_read_model(
      "\\ Problem name: a:b\n"
      "maximum\n"
      " obj: 2 b + a10\n"
      " + a2 \\ trailing comment\n"
      "subject to\n"
      " first: b + a2\n"
      "  <= 5\n"
      " b - a10 >= -inf\n"
      " c3: a2 + 3 <= 5\n"
      "BOUNDS\n"
      " a2 <= 5\n"
      " a2 >= 1\n"
      " -inf <= b <= 10\n"
      " a10 = 3\n"
      " free free\n"
      " 2 <= freedom\n"
      " 8 >= freedom\n"
      "gen\n"
      " freedom\n"
      "end\n"
      "anything after END is ignored (((\n");
  EXPECT_EQ(m.name(), "a");
  EXPECT_EQ(m.sense(), Sense::Max);
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"a10", "a2", "b", "free", "freedom"}));
  const Environment& env = *m.env().read();
  EXPECT_EQ(env.var_data(1).bounds, (Bounds{Bound::of(1), Bound::of(5)}));
  EXPECT_EQ(env.var_data(2).bounds, (Bounds{Bound::unbounded(), Bound::of(10)}));
  EXPECT_EQ(env.var_data(0).bounds, (Bounds{Bound::of(3), Bound::of(3)}));
  EXPECT_EQ(env.var_data(3).bounds, (Bounds{Bound::unbounded(), Bound::unbounded()}));
  EXPECT_EQ(env.var_data(4).vtype, Vtype::Integer);
  EXPECT_EQ(env.var_data(4).bounds, (Bounds{Bound::of(2), Bound::of(8)}));
  ASSERT_EQ(m.constraints().size(), 3u);
  EXPECT_EQ(m.constraints().get("first").rhs(), 5.0);
  EXPECT_EQ(m.constraints().get("first").lhs().linear().size(), 2u);
  // An unnamed constraint is named by its position; "-inf" is a value here.
  EXPECT_TRUE(std::isinf(m.constraints().get("c1").rhs()));
  EXPECT_EQ(m.constraints().get("c3").rhs(), 2.0);
}

// A text handed over, and freed once its sections are read, reads as the
// same text viewed: the same model (names, constraint names, bounds,
// problem name all copied out of it) or the same error; so does a file
// holding the text.
TEST(LpReader, TextHandedOverReadsAsTextViewed) {
  const auto outcome = [](auto read) -> std::string {
    try {
      const Model m = read();
      return m.name() + "\n" + lp_write_model(m);
    } catch (const ModelError& e) {
      return std::string("error: ") + e.what();
    }
  };
  const std::string texts[] = {
      "\\ Problem name: handed\nMaximize\n obj: 2 x1 + y_long_name_here - 3 z\nSubject To\n first: x1 + y_long_name_here"
      "\n <= 5\n x1 - z >= -2\n c_name: [ x1 * z ] <= 4\nBounds\n -1 <= z <= 7\n x1 free\nGenerals\n z\n"
      "Binaries\n y_long_name_here\nEnd\n",
      "Minimize\n x ^ 3\nEnd",
      "Subject To\n c1: x + y\nBounds\n x <= 2\n",
      "Subject To\n c1: 5 >= x\nEnd",
      "Minimize\n b + a\nBinaries\n b\nBounds\n b <= 2\nEnd",
      "Minimize\n b + a\nBounds\n 0 <= a <= 2\n b >= -1.5\n a <= 1 \\ later\n 3 >= b\n x free\nEnd",
      "Minimize\n b + a\nBounds\n 0 <= a <= 2\n b <= 1 <= 2\n",
  };
  for (const std::string& text : texts) {
    const std::string viewed = outcome([&] { return lp_read_model(text); });
    EXPECT_EQ(outcome([&] { return translate::lp::lp_read_model_releasing_text(std::string(text)); }), viewed)
        << text;
    const MpsFile file(text);
    EXPECT_EQ(outcome([&] { return translate::lp::lp_read_file(file.path()); }), viewed) << text;
  }
}

// Type-list lines of one plain word are read without the general line
// steps; an indented line always takes them. Texts of random words (section
// words, comments, blanks, characters beyond ASCII among them) read the same
// either way: the same model or the same error.
TEST(LpReader, TypeListWordsReadAsIndentedWords) {
  const std::string words[] = {"x1",        "v20",        "bin",           "END",
                               "end",       "Bounds",     "x",             "y_2",
                               "a.b",       "z\\c",        "\\ note",       "w w",
                               "\xc3\xa9t\xc3\xa9", "q\t",        "1x",            "GENERAL",
                               "Subject To", "x1 <= 3",   "s",             "x1\r",
                               "y\r\r",     "",           "z~{",           "d\x7f",
                               "word_of_15_byte", "name_of_16_bytes", "name_of_17_bytes_", "BIN\r"};
  const auto outcome = [](const std::string& text) -> std::string {
    try {
      const Model m = lp_read_model(text);
      std::string vtypes;
      for (const std::string& name : names_in_id_order(m.env())) vtypes += name + " ";
      return vtypes + "\n" + lp_write_model(m);
    } catch (const ModelError& e) {
      return std::string("error: ") + e.what();
    }
  };
  std::mt19937 rng(41);
  for (int round = 0; round < 3000; ++round) {
    std::string plain = "Minimize\n x1 + y\nSubject To\n";
    std::string indented = plain;
    const int lines = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < lines; ++k) {
      std::string line = words[rng() % std::size(words)];
      if (k == 0 || rng() % 4 == 0) line = rng() % 2 ? "Generals" : "Binaries";
      plain += line + "\n";
      indented += " " + line + "\n";
    }
    if (rng() % 4 != 0) {
      plain += "End\n";
      indented += "End\n";
    }
    ASSERT_EQ(outcome(plain), outcome(indented)) << plain;
  }
}

// Bounds lines read the same whether their blanks are spaces or no-break
// spaces (U+00A0, which the common lines never hold and which trimming
// removes like a space): the first take the short path for the common
// forms, the second the general one.
TEST(LpReader, BoundsLinesReadAsWithOtherBlanks) {
  const std::string values[] = {"x",   "y",    "z1",  "v20", "0",    "20",   "-5.5", "100.25", "inf",   "-inf",
                                "+inf", "1e3", "nan", "2.5", "",     "free", "FREE", "3x",     "x\\c", "\\ note",
                                ".5",   "1.",  "-0",  "x\t"};
  const std::string operators[] = {"<=", ">=", "=", "<", ">", "=<", "=>", "==", "<=="};
  const std::string ranged_numbers[] = {"0",  "20",  "-5.5", "100.25", "2.5", ".5",  "1.",     "-0",   "0.001",
                                        "-7", "1e3", "inf",  "-inf",   "x",   "5.5.5", "-", "123456789012345",
                                        "1234567890123456", "3 4", "\t2"};
  const std::string ranged_names[] = {"x", "y", "z1", "v20", "_a", "3x", "free", "xe", "Ex", "x\\c", "x\t", "x y", "7", "x-1"};
  const std::string nbsp = "\xc2\xa0";
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  const auto outcome = [&](const std::string& text) -> std::string {
    try {
      const Model m = lp_read_model(text);
      const Environment& env = *m.env().read();
      std::string out;
      char buffer[64];
      for (const std::string& name : names_in_id_order(m.env())) {
        const VarData data = env.var_data(m.env().get_variable(name).id());
        out += name + " " + std::to_string(static_cast<int>(data.vtype));
        for (const Bound& side : {data.bounds.lower, data.bounds.upper}) {
          std::snprintf(buffer, sizeof buffer, " %d:%a", static_cast<int>(side.kind), side.value);
          out += buffer;
        }
        out += "\n";
      }
      return out;
    } catch (const ModelError& e) {
      // Which refused name comes first depends on the byte order of the
      // names, and a name holding a blank sorts by it: the kind only.
      if (e.kind() == ErrorKind::VariableNameInvalid) return "refused name";
      return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + replaced(e.what(), nbsp, " ");
    }
  };
  std::mt19937 rng(53);
  const auto blanks = [&] { return std::string(rng() % 3, ' '); };
  for (int round = 0; round < 4000; ++round) {
    std::string bounds;
    const int lines = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < lines; ++k) {
      std::string line = blanks() + values[rng() % std::size(values)];
      const int sides = 1 + static_cast<int>(rng() % 3);
      for (int side = 0; side < sides; ++side) {
        line += blanks() + operators[rng() % std::size(operators)] + blanks() + values[rng() % std::size(values)];
      }
      if (round % 2 == 0) {
        // Mostly the form writers make for two sides, " lo <= name <= up".
        const auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
        line = blanks() + pick(ranged_numbers) + blanks() + "<=" + blanks() + pick(ranged_names) + blanks() + "<=" +
               blanks() + pick(ranged_numbers);
      }
      bounds += line + blanks() + "\n";
    }
    const std::string head = "Minimize\n x + y\nSubject To\n c: x + y >= 1\nBounds\n";
    const std::string tail = rng() % 3 == 0 ? "Generals\n z1 v20\n" : rng() % 2 ? "End\n" : "Binaries\n y\nEnd\n";
    const std::string spaces = head + bounds + tail;
    const std::string other_blanks = head + replaced(bounds, " ", nbsp) + tail;
    ASSERT_EQ(outcome(spaces), outcome(other_blanks)) << spaces;
  }
}

TEST(LpReader, ConstraintNamesAndConstantsMove) {
  const Model m = lp_read_model("Subject To\n k: x + 3 <= 5\n x + y >= 2\n c2: x < 5\nEnd");
  ASSERT_EQ(m.constraints().size(), 3u);
  EXPECT_EQ(m.constraints().get("k").rhs(), 2.0);
  EXPECT_EQ(m.constraints().at_position(1).key, "c1");
  EXPECT_EQ(m.constraints().get("c2").comparator(), Comparator::Le);
}

TEST(LpReader, EmptyAndHeaderOnlyTexts) {
  const Model empty = lp_read_model("");
  EXPECT_EQ(empty.name(), "unnamed");
  EXPECT_EQ(empty.sense(), Sense::Min);
  EXPECT_EQ(empty.env().num_variables(), 0u);
  EXPECT_EQ(lp_read_model("Maximize\nSubject To\nEnd").sense(), Sense::Max);
}

// The writer's text reads back to a model whose text is the same.
TEST(LpRoundTrip, WrittenTextIsAFixedPoint) {
  const std::string text = lp_write_model(demo_model());
  const Model back = lp_read_model(text);
  EXPECT_EQ(lp_write_model(back), text);
  EXPECT_TRUE(back.objective().equal_contents(demo_model().objective()));
  EXPECT_TRUE(back.env().equal_contents(demo_model().env()));
}

TEST(LpRoundTrip, QuadraticConstraintsAndLongObjectives) {
  ArcEnv env;
  std::vector<OneVarTerm> terms;
  for (std::size_t i = 0; i < 300; ++i) {
    terms.push_back(
        {add(env, numbered("v", i), i % 3 == 0 ? Vtype::Binary : Vtype::Real), i % 2 ? -1.25 : 3.0});
  }
  Model model(std::string("q"), Sense::Max, env);
  Expression objective = linear(env, terms, -7.5);
  for (VarId i = 0; i + 1 < 300; i += 7) objective.add_quadratic(i, i + 1, 0.5 * i - 3);
  model.set_objective(std::move(objective));
  Expression lhs = linear(env, {{5, 2.0}});
  lhs.add_quadratic(1, 2, -4.0);
  lhs.add_quadratic(4, 4, 1.5);
  model.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Eq, "quad", 1e-17));
  // Reading renumbers the variables in name order; from then on the text
  // is a fixed point.
  const Model back = lp_read_model(lp_write_model(model));
  const std::string text = lp_write_model(back);
  EXPECT_EQ(lp_write_model(lp_read_model(text)), text);
  EXPECT_TRUE(back.objective().equal_contents(model.objective()));
  EXPECT_TRUE(back.constraints().get("quad").lhs().equal_contents(model.constraints().get("quad").lhs()));
  EXPECT_EQ(back.constraints().get("quad").rhs(), 1e-17);
}

// Long expressions are tokenized and collected in pieces; a piece never
// splits a product or a group.
TEST(LpRoundTrip, LongExpressionsReadInPieces) {
  ArcEnv env;
  std::vector<OneVarTerm> terms;
  for (std::size_t i = 0; i < 30000; ++i)
    terms.push_back({add(env, numbered("w", i), Vtype::Real), i % 7 - 3.5});
  Model model(std::string("long"), Sense::Min, env);
  Expression objective = linear(env, terms, 2.0);
  for (VarId i = 0; i + 1 < 30000; i += 2) objective.add_quadratic(i, i + 1, 0.25 * (i % 5) + 1);
  model.set_objective(std::move(objective));
  model.constraints_mut().add(Constraint::create(linear(env, terms), Comparator::Ge, "all", -4.0));
  const Model back = lp_read_model(lp_write_model(model));
  EXPECT_TRUE(back.objective().equal_contents(model.objective()));
  EXPECT_TRUE(back.constraints().get("all").lhs().equal_contents(model.constraints().get("all").lhs()));
  // A malformed power far into a long text is still found.
  std::string text = "Minimize\n";
  for (std::size_t i = 0; i < 20000; ++i) text += " + 2 " + numbered("w", i);
  text += " + w1 ^ 3\nEnd";
  expect_error(
      [&] { lp_read_model(text); }, ErrorKind::Translation,
      translation("LP files do not support powering a variable with a power != 2.0, is '3' a number after "
                  "the caret (^) symbol"));
  // The first malformed product counts, though later pieces hold others.
  std::string first_error = "Minimize\n + w1 ^ 3";
  for (std::size_t i = 0; i < 20000; ++i) first_error += " + 2 " + numbered("w", i);
  first_error += " + (w2) ^ 5 + w3 ^\nEnd";
  expect_error(
      [&] { lp_read_model(first_error); }, ErrorKind::Translation,
      translation("LP files do not support powering a variable with a power != 2.0, is '3' a number after "
                  "the caret (^) symbol"));
}

// An objective over lines reads as the same objective on one line, whether
// its lines are read one by one (no groups) or joined (groups).
TEST(LpReader, ObjectiveOverLinesEqualsOneLine) {
  expect_same_objective("obj: 2 x\n+ 3 y\n- 1e\n-5 z\n4", "obj: 2 x + 3 y - 1e -5 z 4");
  expect_same_objective("2 x\n+ [ x ^ 2\n+ 2 x * y ] / 2\n- 3", "2 x + [ x ^ 2 + 2 x * y ] / 2 - 3");
  expect_same_objective("2 x + ( 3\n+ y )", "2 x + ( 3 + y )");
}

// A constraint over lines reads as its lines joined by blanks, whether its
// lines are read one by one (a name on the first line, the operator on the
// last) or joined (any other case).
TEST(LpReader, ConstraintOverLinesEqualsOneLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c: x\n + 2 y\n - z <= 5", "c: x + 2 y - z <= 5"},
      {"c:\n x + y\n >= -1", "c: x + y >= -1"},
      {"c: \u3000\n x\n + y = 2", "c: x + y = 2"},  // white space after the name
      {"c: x +\n ( y\n + z ) <= 3", "c: x + ( y + z ) <= 3"},
      {"c: [ x\n * y ] <= 3", "c: [ x * y ] <= 3"},  // a group over lines
      {"x +\n c: y <= 3", "x + c: y <= 3"},          // the name on a later line
      {"c: x < y < z\n <= 4", "c: x < y < z <= 4"},  // operators before the last line
      {"c: 2 x\n y\n <= 3", "c: 2 x y <= 3"},
      {"x\n - y\n >= 1", "x - y >= 1"},
  };
  for (const auto& [over_lines, one_line] : cases) {
    SCOPED_TRACE(over_lines);
    const std::string frame = "Minimize\n obj: x + y + z\nSubject To\n ";
    std::string message;
    try {
      lp_read_model(frame + one_line + "\nEnd");
    } catch (const ModelError& e) {
      message = e.what();
    }
    if (!message.empty()) {
      // Both fail alike ('<' and ':' are no part of an expression).
      expect_error([&] { lp_read_model(frame + over_lines + "\nEnd"); }, ErrorKind::Translation, message);
      continue;
    }
    const Model a = lp_read_model(frame + over_lines + "\nEnd");
    const Model b = lp_read_model(frame + one_line + "\nEnd");
    ASSERT_EQ(a.constraints().size(), b.constraints().size());
    for (std::size_t k = 0; k < b.constraints().size(); ++k) {
      const auto& [name_a, ca] = a.constraints().at_position(k);
      const auto& [name_b, cb] = b.constraints().at_position(k);
      EXPECT_EQ(name_a, name_b);
      EXPECT_EQ(ca.rhs(), cb.rhs());
      EXPECT_EQ(ca.comparator(), cb.comparator());
      EXPECT_TRUE(ca.lhs().equal_contents(cb.lhs()));
    }
  }
}

// Constraint lines of every form, most of the common one (read in one
// pass as the lines come), each also split over two lines at a blank
// before its operator
// (which reads the lines as joined by one blank, through the general
// reading): both texts make the same model, term for term and bit for bit,
// or fail with the same message. Lines without an operator join the next
// one or, at the end of the section, the last constraint.
TEST(LpReader, ConstraintLinesReadAsOverTwoLines) {
  const std::vector<std::string> names = {"x", "v1", "v22", "v3", "y_2", "abcdefgh", "v0"};
  const std::vector<std::string> factors = {"2", "3.5", "0", "-0", ".5", "7.", "1e3", "1.2.3", "x ^ 2", "( x + y )",
                                            "\t", "v1 y_2", "1234567890123456789", "_a", "[ x * y ]"};
  const std::vector<std::string> operators = {"<=", ">=", "=", "==", "<", ">", "=<", "<=="};
  const std::vector<std::string> rights = {"3", "-2.5", "0", "7.", "1e3", "-inf", "x", "+-3", "3:4", "", "12345678901234567"};
  const std::vector<std::string> labels = {"c%: ",  "c% : ", "c%:",  "c%:\t", "c%:\xc2\xa0", "c.%: ",
                                           "c%:: ", "\xc3\xa9%: ", "c%<: ", "c_%:  ", "% : "};
  const auto outcome = [](const std::string& text) -> std::string {
    std::string out;
    char buffer[64];
    try {
      const Model m = lp_read_model(text);
      for (const std::string& name : names_in_id_order(m.env())) out += name + " ";
      out += "\n";
      for (std::size_t k = 0; k < m.constraints().size(); ++k) {
        const auto& [key, c] = m.constraints().at_position(k);
        std::snprintf(buffer, sizeof buffer, "%d %a %a:", static_cast<int>(c.comparator()), c.rhs(), c.lhs().offset());
        out += std::string(key) + " " + buffer;
        for (const OneVarTerm& t : c.lhs().linear().terms()) {
          std::snprintf(buffer, sizeof buffer, " %u*%a", static_cast<unsigned>(t.idx), t.bias);
          out += buffer;
        }
        out += c.lhs().higher_order() ? " and more\n" : "\n";
      }
      return out;
    } catch (const ModelError& e) {
      return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.what();
    }
  };
  std::mt19937 rng(47);
  int split = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string one_line = "Minimize\n obj: x + v0\nSubject To\n";
    std::string two_lines = one_line;
    // Now and then a section of more names than are numbered at a time.
    const int lines = round % 40 == 0 ? 1500 : 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < lines; ++k) {
      std::string line;
      if (rng() % 4 != 0) {
        // Mostly "cN: ", now and then with other blanks, bytes or colons around the name.
        const std::string& label = labels[rng() % (rng() % 3 == 0 ? labels.size() : 1)];
        const std::size_t at = label.find('%');
        line.append(label.substr(0, at)).append(std::to_string(rng() % 8)).append(label.substr(at + 1));
      }
      const int products = static_cast<int>(rng() % 5);
      for (int p = 0; p < products; ++p) {
        if (p > 0 || rng() % 3 == 0) line += rng() % 2 ? "+ " : "- ";
        if (rng() % 3 == 0) line += factors[rng() % (rng() % 4 == 0 ? factors.size() : 5)] + " ";
        if (rng() % 6 != 0) line += names[rng() % names.size()] + " ";
      }
      // Now and then a line without an operator, or with another or none on its right.
      if (rng() % 12 != 0) {
        line += operators[rng() % (rng() % 4 == 0 ? operators.size() : 3)];
        line += " " + rights[rng() % (rng() % 4 == 0 ? rights.size() : 4)];
      }
      one_line.append(" ").append(line).append("\n");
      // The split: at a blank between two bytes that are no blanks, after the name.
      const std::size_t from = line.find(':') == std::string::npos ? 1 : line.find(':') + 2;
      const std::size_t to = line.find_first_of("<>=");
      std::vector<std::size_t> blanks;
      for (std::size_t i = from; i < std::min(to, line.size()) && i + 1 < line.size(); ++i) {
        const auto edge = [](char c) { return c != ' ' && c != '\t'; };  // trimming would drop a tab there
        if (line[i] == ' ' && edge(line[i - 1]) && edge(line[i + 1])) blanks.push_back(i);
      }
      if (to == std::string::npos || blanks.empty()) {
        two_lines.append(" ").append(line).append("\n");
        continue;
      }
      const std::size_t at = blanks[rng() % blanks.size()];
      two_lines.append(" ").append(line, 0, at).append("\n ").append(line, at + 1).append("\n");
      ++split;
    }
    const std::string tail = rng() % 4 == 0 ? "" : "End\n";
    ASSERT_EQ(outcome(one_line + tail), outcome(two_lines + tail)) << one_line;
  }
  EXPECT_GT(split, 5000);
}

// Many names met in different orders section after section (as files list
// them), of every length around the longest name kept whole in the lookup
// table: each name is one variable, found again wherever it is met.
TEST(LpReader, ManyNamesInChangingOrders) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < 6000; ++k) {
    std::string name = k % 3 == 0 ? "v" : k % 3 == 1 ? "abcdef" : "long_name_";
    name += std::to_string(k);
    names.push_back(name);
  }
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  std::string text = "Minimize\n obj:";
  for (std::size_t k = 0; k < names.size(); ++k) text += " + " + std::to_string(k % 7 + 1) + " " + names[k];
  text += "\nSubject To\n all:";
  for (const std::string& name : names) text += " + " + name;  // the objective's order again
  text += " <= 1\n";
  for (std::size_t k = 0; k + 1 < shuffled.size(); k += 2) {
    text += " " + shuffled[k] + " - " + shuffled[k + 1] + " >= 0\n";
  }
  text += "Bounds\n";
  for (std::size_t k = 0; k < shuffled.size(); k += 3) text += " " + shuffled[k] + " <= 9\n";
  text += "Generals\n";
  for (std::size_t k = names.size(); k-- > 0;) text += " " + names[k];
  text += "\nEnd";
  const Model m = lp_read_model(text);
  ASSERT_EQ(m.env().num_variables(), names.size());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names_in_id_order(m.env()), sorted);
  const Environment& env = *m.env().read();
  for (std::size_t k = 0; k < names.size(); ++k) {
    const VarId id = m.env().get_variable(names[k]).id();
    ASSERT_EQ(m.objective().get_linear(id), static_cast<double>(k % 7 + 1)) << names[k];
    EXPECT_EQ(env.var_data(id).vtype, Vtype::Integer);
  }
  for (std::size_t k = 0; k < shuffled.size(); ++k) {
    const VarId id = m.env().get_variable(shuffled[k]).id();
    EXPECT_EQ(env.var_data(id).bounds.upper, k % 3 == 0 ? Bound::of(9) : Bound::unbounded()) << shuffled[k];
  }
  EXPECT_EQ(m.constraints().get("all").lhs().linear().size(), names.size());
  EXPECT_EQ(m.constraints().size(), 1 + shuffled.size() / 2);
}

// Names that share their first bytes, that differ in leading zeros of their
// numbers, or only in a NUL byte, stay apart.
TEST(LpReader, NamesThatDifferLateOrInANulByteStayApart) {
  const Model m = lp_read_model("Minimize\n abcdefg + abcdefgh + abcdefgi + 2 abcdefg\nEnd");
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"abcdefg", "abcdefgh", "abcdefgi"}));
  EXPECT_EQ(m.objective().get_linear(0), 3.0);
  // Names of eight bytes whose last bytes differ in one bit (0x08).
  const Model eight = lp_read_model("Minimize\n obj: abcdefga + 2 abcdefgi\nEnd");
  EXPECT_EQ(names_in_id_order(eight.env()), (std::vector<std::string>{"abcdefga", "abcdefgi"}));
  EXPECT_EQ(eight.objective().get_linear(0), 1.0);
  EXPECT_EQ(eight.objective().get_linear(1), 2.0);
  const Model numbers = lp_read_model("Minimize\n x1 + 2 x01 + 3 x001 + 4 x10 + 5 x1\nBounds\n x01 <= 4\nEnd");
  EXPECT_EQ(names_in_id_order(numbers.env()), (std::vector<std::string>{"x001", "x01", "x1", "x10"}));
  EXPECT_EQ(numbers.objective().get_linear(2), 6.0);
  EXPECT_EQ(numbers.objective().get_linear(1), 2.0);
  EXPECT_EQ(numbers.env().read()->var_data(1).bounds.upper, Bound::of(4));
  // "x" is created, then "x\0" is refused by the core's naming rules.
  static constexpr char kWithNul[] = "Binaries\n x x\0\nEnd";
  try {
    lp_read_model(std::string(kWithNul, sizeof kWithNul - 1));
    ADD_FAILURE() << "read";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::VariableNameInvalid);
    EXPECT_EQ(e.message().rfind(std::string("variable name 'x\0'", 18), 0), 0u) << e.message();
  }
}

// Linear work on adversarial inputs: a constraint of many terms in
// descending name order, and one constraint over many lines.
TEST(LpReader, LongConstraintsReadInLinearTime) {
  std::string many_terms = "Subject To\n c: ";
  for (int i = 99999; i >= 0; --i) many_terms += " + " + numbered("x", static_cast<std::size_t>(i));
  many_terms += " <= 1\nEnd";
  EXPECT_EQ(lp_read_model(many_terms).constraints().get("c").lhs().linear().size(), 100000u);

  std::string many_lines = "Subject To\n c:";
  for (int i = 0; i < 10000; ++i) many_lines += "\n + " + numbered("y", static_cast<std::size_t>(i));
  many_lines += "\n <= 1\nEnd";
  EXPECT_EQ(lp_read_model(many_lines).constraints().get("c").lhs().linear().size(), 10000u);
}

// The terms of each expression by name.
std::map<std::string, double> terms_by_name(const Expression& e, const std::vector<std::string>& names) {
  std::map<std::string, double> out;
  for (const OneVarTerm& t : e.linear().terms()) out[names[t.idx]] = t.bias;
  return out;
}

// Expressions larger than a block of collected terms, their terms freed
// while each is built, ascending and descending and with repeats: every
// term arrives, in each expression, whichever order the sections come in.
TEST(LpReader, ExpressionsAcrossTermBlocksKeepEveryTerm) {
  struct Part {
    std::string head;
    std::size_t count;
    bool descending;
  };
  const std::vector<Part> parts = {{"Maximize\n obj:", 25000, false},
                                   {"Subject To\n c0:", 20000, false},
                                   {"\n c1:", 3, false},
                                   {"\n c2:", 40000, true}};
  std::vector<std::map<std::string, double>> expected(parts.size());
  std::vector<std::string> texts(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    texts[p] = parts[p].head;
    for (std::size_t k = 0; k < parts[p].count; ++k) {
      const std::size_t i = parts[p].descending ? parts[p].count - 1 - k : k;
      const double c = static_cast<double>(i % 97 + p + 1);
      texts[p] += " + " + std::to_string(static_cast<int>(c)) + " " + numbered("x", i);
      expected[p][numbered("x", i)] += c;
    }
    if (p == 2) {  // a repeated name adds up
      texts[p] += " + 4 x1";
      expected[p]["x1"] += 4;
    }
    if (p > 0) texts[p] += " <= 1";
  }
  const std::string constraints_first = "Subject To\n" + texts[1].substr(11) + texts[2] + texts[3] + "\n" +
                                        texts[0] + "\nEnd\n";
  for (const std::string& text : {texts[0] + "\n" + texts[1] + texts[2] + texts[3] + "\nEnd\n", constraints_first}) {
    const Model m = lp_read_model(text);
    const std::vector<std::string> names = names_in_id_order(m.env());
    EXPECT_EQ(terms_by_name(m.objective(), names), expected[0]);
    for (std::size_t p = 1; p < parts.size(); ++p) {
      const std::string name = "c" + std::to_string(p - 1);
      EXPECT_EQ(terms_by_name(m.constraints().get(name).lhs(), names), expected[p]) << name;
    }
  }
}

}  // namespace
}  // namespace qvm
