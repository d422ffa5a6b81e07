/*
 * Checks the text of an expression in two ways. A reference builds it by whole-string rewrites:
 * terms are joined by kind, a space goes around each sign, runs of white space collapse, then "+
 * -" turns into "-". The streaming ExpressionTextBuilder must give the same text on fixed cases
 * and on 4000 random terms built from awkward name fragments. Fixture tests then print core
 * expressions with expression_text, covering kind order, stored zeros, names restored without the
 * naming rules and a removed variable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "io/expression_text.hpp"
#include "io/expression_text_builder.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

// A term as the expression walk hands it over: its kind (0 higher-order,
// 1 quadratic, 2 linear) and the parts of its variable text.
struct Term {
  int kind;
  double coefficient;
  std::vector<std::string> parts;
};

// Calls begin_kind only when the kind differs from the previous term's, so callers pass terms
// grouped by kind. The leading "<" checks that the builder appends to what the string already
// holds; it is cut off before returning.
std::string build(const std::vector<Term>& terms, double offset) {
  std::string out = "<";  // the builder appends; what was there stays
  ExpressionTextBuilder builder(out);
  int kind = -1;
  for (const Term& term : terms) {
    if (term.kind != kind) builder.begin_kind();
    kind = term.kind;
    builder.begin_term(term.coefficient);
    for (const std::string& part : term.parts) builder.variable_text(part);
    builder.end_term();
  }
  builder.finish(offset);
  EXPECT_EQ(out.substr(0, 1), "<");
  return out.substr(1);
}

// ---- the text as defined, step by step over whole strings ----

std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
  std::string result;
  std::size_t at = 0;
  // Matches are found left to right without overlap, and the scan resumes after each one, so
  // inserted text is never scanned again: "+-+-" with "+-" to "-" gives "--".
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
    result.append(text, at, found - at);
    result += to;
  }
  result.append(text, at);
  return result;
}

bool listed_white_space(char32_t c) {
  // U+200B, one of the random fragments, lies just past 0x2000..0x200A, so it is not white space
  // and is kept.
  return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Each run of listed white space, leading and trailing runs included, becomes one ASCII space: "
// " gives " " and "a\tb" gives "a b".
std::string collapse_white_space(const std::string& text) {
  std::string result;
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C2 A0, 0xC2 & 0x1F = 2, then (2 << 6) | 0x20 = 0xA0.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (listed_white_space(c)) {
      in_run = true;
    } else {
      if (in_run) result += ' ';
      in_run = false;
      result.append(text, i, length);
    }
    i += length;
  }
  if (in_run) result += ' ';
  return result;
}

std::string reference(const std::vector<Term>& terms, double offset) {
  std::vector<std::string> kinds[3];
  for (const Term& term : terms) {
    // NaN equals neither 1 nor -1, so it is printed through float_to_text like any other
    // coefficient.
    std::string c = term.coefficient == 1.0    ? ""
                    : term.coefficient == -1.0 ? "-"
                                               : float_to_text(term.coefficient) + " ";
    std::string v;
    for (const std::string& part : term.parts) v += part;
    auto& list = kinds[term.kind];
    // Later terms of a kind get a "+", and the "+-" rewrite runs over the name too. So a name
    // "a+-b" after "x" becomes "a-b", while the first term of a kind is left as given.
    list.push_back(list.empty() ? c + v : replace_all(std::string("+").append(c).append(v), "+-", "-"));
  }
  std::string constant;
  // -0.0 compares equal to 0.0, so a negative zero offset prints nothing.
  const bool has_constant = offset != 0.0 || std::isnan(offset);
  if (has_constant) constant = replace_all(std::string("+").append(float_to_text(offset)), "+-", "-");
  if (kinds[0].empty() && kinds[1].empty() && kinds[2].empty() && has_constant) {
    // When only the offset is left, the plus is dropped: "+0.5" gives "0.5" and "-2" stays "-2".
    return replace_all(constant, "+", "");
  }
  std::vector<std::string> list = kinds[0];
  for (int kind = 1; kind <= 2; ++kind) {
    if (kinds[kind].empty()) continue;
    // A "+" item goes between kind groups, higher order first, so a later group that starts
    // negative meets it as "+ -".
    if (!list.empty()) list.push_back("+");
    list.insert(list.end(), kinds[kind].begin(), kinds[kind].end());
  }
  if (has_constant) list.push_back(constant);
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) text.append(i ? " " : "").append(list[i]);
  text = replace_all(text, " -", " - ");
  text = replace_all(text, " +", " + ");
  text = collapse_white_space(text);
  // Trace for "x y - 2 x". The items "x y", "+" and "-2 x" join to "x y + -2 x". The " -" step
  // gives "x y + - 2 x" and the " +" step gives "x y +  - 2 x". Collapsing gives "x y + - 2 x",
  // and this step gives "x y - 2 x".
  text = replace_all(text, "+ -", "-");
  // The text is empty when there are no terms and no constant, or when the only term has
  // coefficient 1 and the name "".
  return text.empty() ? "0" : text;
}

Term linear(double c, std::string name) { return Term{2, c, {std::move(name)}}; }
Term quadratic(double c, std::string a, std::string b) {
  // A repeated variable prints as a square; two different variables are joined by a single space
  // part.
  return a == b ? Term{1, c, {a, "^2"}} : Term{1, c, {a, " ", b}};
}
Term higher(double c, std::vector<std::string> parts) { return Term{0, c, std::move(parts)}; }

TEST(ExpressionText, SignsCoefficientsAndPartsInOrder) {
  const struct {
    std::vector<Term> terms;
    double offset;
    std::string text;
  } cases[] = {
      {{linear(1, "x"), linear(2, "y")}, -3, "x + 2 y - 3"},
      {{linear(-1, "x"), linear(-1, "y")}, 0, "-x - y"},
      {{linear(-2, "x"), linear(1, "y")}, 0, "-2 x + y"},
      {{quadratic(1, "x", "y"), linear(-2, "x")}, 0, "x y - 2 x"},
      {{quadratic(1, "x", "x"), quadratic(2.5, "x", "y"), linear(-1, "z")}, 1, "x^2 + 2.5 x y - z + 1"},
      {{higher(3, {"x^2", " ", "y"})}, 0, "3 x^2 y"},
      {{higher(-1, {"x", " ", "y", " ", "z"})}, 0.5, "-x y z + 0.5"},
      {{higher(4, {"x", " ", "y", " ", "z"}), quadratic(-2, "x", "y"), linear(1.5, "x")},
       -1,
       "4 x y z - 2 x y + 1.5 x - 1"},
      {{linear(0.1, "x"), linear(0.0000001, "y")}, 1e21, "0.1 x + 0.0000001 y + 1" + std::string(21, '0')},
      {{}, 0.5, "0.5"},
      {{}, -2, "-2"},
      {{}, 0, "0"},
      {{}, -0.0, "0"},
      {{linear(1, "x")}, -0.0, "x"},
      {{}, 7, "7"},
      {{}, kNaN, "NaN"},
      {{}, kInf, "inf"},
      {{}, -kInf, "-inf"},
      {{linear(1.5, "x")}, 0, "1.5 x"},
      {{linear(kNaN, "x")}, 0, "NaN x"},
      {{linear(1, "x")}, kInf, "x + inf"},
      {{linear(1, "x")}, -kInf, "x - inf"},
      {{linear(1, "x")}, kNaN, "x + NaN"},
      {{quadratic(1, "x", "y"), linear(-1, "x")}, 0, "x y - x"},
      {{higher(1, {"x^3"})}, 0, "x^3"},
      // Names take part in the rewrites.
      {{linear(1, "a  b")}, 0, "a b"},
      {{linear(1, "a+-b")}, 0, "a+-b"},
      {{linear(1, "x"), linear(1, "a+-b")}, 0, "x + a-b"},
      {{linear(1, "x"), linear(1, "-y")}, 0, "x - y"},
      {{linear(1, "x"), linear(-1, "-y")}, 0, "x - -y"},
      {{linear(1,
               "a\xe3\x80\x80\xc2\xa0"
               "b")},
       0,
       "a b"},  // U+3000 and U+00A0 are white space
      {{linear(1, "")}, 0, "0"},
      {{linear(1, "  ")}, 0, " "},
  };
  // Each case checks both the builder and the reference, so the reference is held to the same
  // expected text.
  for (const auto& c : cases) {
    EXPECT_EQ(build(c.terms, c.offset), c.text) << c.text;
    EXPECT_EQ(reference(c.terms, c.offset), c.text) << c.text;
  }
}

TEST(ExpressionText, MatchesTheStepwiseDefinitionOnAwkwardNames) {
  const std::vector<std::string> fragments = {
      "x",        "y",        " ",        "  ",           "+", "-", "+-", "+ -", "\t", "\n", "\xe3\x80\x80",
      "\xc2\xa0", "\xc2\x85", "\xc3\xa9", "\xe2\x80\x8b", "^"};
  const double coefficients[] = {1, -1, 2.5, -3, 0.5, -0.25, kNaN, 1e21};
  const double offsets[] = {0, -0.0, 4, -0.5, kNaN, kInf, -kInf};
  std::mt19937 random(11);
  for (int round = 0; round < 4000; ++round) {
    std::vector<Term> terms;
    const int count = static_cast<int>(random() % 6);
    int kind = 0;
    for (int t = 0; t < count; ++t) {
      // The kind stays the same or rises by one, capped at 2, so terms arrive grouped in the order
      // the walk hands them over. A round has 0 to 5 terms of 1 to 3 parts each.
      kind = std::min(2, kind + static_cast<int>(random() % 2));
      Term term{kind, coefficients[random() % std::size(coefficients)], {}};
      const int parts = 1 + static_cast<int>(random() % 3);
      for (int p = 0; p < parts; ++p) term.parts.push_back(fragments[random() % fragments.size()]);
      terms.push_back(term);
    }
    const double offset = offsets[random() % std::size(offsets)];
    ASSERT_EQ(build(terms, offset), reference(terms, offset)) << round;
  }
}

// ---- expressions of the core ----

class ExpressionTextOf : public ::testing::Test {
 protected:
  VarId add(const std::string& name, Vtype vtype = Vtype::Integer) {
    return env.add_variable(name, vtype, LazyBounds::absent()).id();
  }
  ArcEnv env;
};

TEST_F(ExpressionTextOf, KindsPrintHigherOrderFirstWhateverTheInsertionOrder) {
  const VarId x = add("x"), y = add("y"), z = add("z");
  Expression e(env);
  e.add_linear(z, -1);
  e.add_linear(x, 1.5);
  e.set_offset(-1);
  e.add_quadratic(y, x, -2);  // stored as row x, neighbour y
  // The ids are handed over as z, y, x but still print as x y z.
  const VarId xyz[] = {z, y, x};
  e.add_higher_order(xyz, 4);
  EXPECT_EQ(expression_text(e), "4 x y z - 2 x y + 1.5 x - z - 1");

  Expression squares(env);
  squares.add_quadratic(x, x, 1);
  squares.add_quadratic(x, y, 2.5);
  squares.add_linear(z, -1);
  squares.set_offset(1);
  EXPECT_EQ(expression_text(squares), "x^2 + 2.5 x y - z + 1");

  Expression cube(env);
  // Repeated ids print as powers: x, y, x gives "x^2 y" and y, z, y, y gives "y^3 z".
  const VarId xxy[] = {x, y, x};
  cube.add_higher_order(xxy, 3);
  const VarId yyyz[] = {y, z, y, y};
  cube.add_higher_order(yyyz, -1);
  EXPECT_EQ(expression_text(cube), "3 x^2 y - y^3 z");
}

TEST_F(ExpressionTextOf, StoredZerosAreSkippedNaNIsNot) {
  const VarId x = add("x"), y = add("y");
  Expression e(env);
  e.add_linear(x, 2);
  e.add_linear(x, -2);  // cancels to 0.0, stays stored
  e.add_linear(y, std::nan(""));
  // A quadratic coefficient of 0.0 is stored but skipped, like the cancelled linear term; NaN is
  // not zero, so it prints.
  e.add_quadratic(x, y, 0.0);
  EXPECT_EQ(expression_text(e), "NaN y");
  Expression empty(env);
  // Quadratic and higher-order parts that are present but empty, with a -0.0 offset, still print
  // as "0".
  empty.make_quadratic_present();
  empty.make_higher_order_present();
  empty.set_offset(-0.0);
  EXPECT_EQ(expression_text(empty), "0");
}

TEST_F(ExpressionTextOf, NamesOutsideTheNameRulesGoThroughTheRewrites) {
  // Decoders and translators restore names without the creation rules.
  {
    auto lock = env.write();
    ASSERT_TRUE(
        lock->restore_variable_once(0, VarData{Bounds::defaults(Vtype::Real), "a  b", std::nullopt, Vtype::Real}));
    ASSERT_TRUE(
        lock->restore_variable_once(1, VarData{Bounds::defaults(Vtype::Real), "+-c", std::nullopt, Vtype::Real}));
  }
  Expression e(env);
  e.add_linear(0, 1);
  e.add_linear(1, 1);
  EXPECT_EQ(expression_text(e), "a b -c");  // "a  b +-c" -> "a  b + -c" -> "a b + -c" -> "a b -c"
}

// A model's substitution removes a variable that a standalone expression may
// still use: its text is refused with the missing variable's id.
TEST_F(ExpressionTextOf, AVariableThatIsGoneIsRefused) {
  const VarId x = add("x");
  Expression e(env);
  e.add_linear(x, 1);
  env.write()->remove_variable(x);
  try {
    expression_text(e);
    FAIL() << "no error";
  } catch (const ModelError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::VariableNotExisting);
    // x was the first variable added, so its id is 0, and the message gives that id because the
    // name is gone.
    EXPECT_EQ(error.message(), "variable does not exist: 0");
  }
}

}  // namespace
}  // namespace qvm
