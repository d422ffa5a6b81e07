/*
 * Tests that lp_write_model turns a model into exact LP text, and that models the format cannot
 * hold are refused. Most cases compare the whole text or one section with a literal, then read it
 * back through lp_read_model and compare the objective or the environment. The parameterized
 * suites share one shape: a label that names the instance, and a builder that adds variables to a
 * fresh ArcEnv and fills a Min model named "m". Each also holds the expected objective line or
 * refusal message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "translate/lp/reader.hpp"
#include "translate/lp/writer.hpp"
#include "translate_test_util.hpp"

namespace qvm {
namespace {

using translate::lp::lp_read_model;
using translate::lp::lp_write_model;
using namespace translate_test;

// The text opens with two backslash comment lines and a blank line, then the sections in a fixed
// order with no newline after End. Quadratic terms sit inside brackets over 2, and the constant
// comes last.
TEST(LpWriter, DemoModelInEverySection) {
  EXPECT_EQ(lp_write_model(demo_model()),
            "\\ Model demo\n"
            "\\ Problem name: demo\n"
            "\n"
            "Minimize\n"
            " [ 8 x * y ] / 2 + 3 x + 2 y - 1 z + 1.5\n"
            "Subject To\n"
            " c1: 1 x + 1 y <= 5\n"
            " c2: 1 y - 1 z >= -2\n"
            "Bounds\n"
            " 0 <= y <= 10\n"
            " z >= 0\n"
            "Binaries\n"
            " x\n"
            "Generals\n"
            " y\n"
            "End");
}

// With nothing in it, Objective, Subject To and Bounds still get their headers and empty lines.
// Binaries and Generals are left out.
TEST(LpWriter, EmptyModel) {
  Model model = Model::create_in_fresh_environment(std::string("m"));
  model.set_sense(Sense::Max);
  // The empty objective leaves nothing after Maximize, so the sense word alone must carry Max
  // through the read.
  EXPECT_EQ(lp_write_model(model),
            "\\ Model m\n\\ Problem name: m\n\nMaximize\n\nSubject To\n\nBounds\n\n\nEnd");
  // A Max model with an empty objective reads back as Max.
  EXPECT_EQ(lp_read_model(lp_write_model(model)).sense(), Sense::Max);
}

// One objective shape: the builder fills the model, and objective_line is the exact text between
// "Minimize\n" and "\nSubject To".
struct ObjectiveCase {
  const char* label;
  std::function<void(const ArcEnv&, Model&)> build;
  const char* objective_line;
};

class LpObjectiveText : public ::testing::TestWithParam<ObjectiveCase> {};

TEST_P(LpObjectiveText, Line) {
  ArcEnv env;
  Model model(std::string("m"), Sense::Min, env);
  GetParam().build(env, model);
  const std::string text = lp_write_model(model);
  // Adding 9 skips the nine bytes of "Minimize\n". This only works because every case uses a Min
  // model.
  const std::size_t start = text.find("Minimize\n") + 9;
  EXPECT_EQ(text.substr(start, text.find("\nSubject To") - start), GetParam().objective_line);
  // Besides the exact text, the line must parse back to an objective with the same contents.
  EXPECT_TRUE(lp_read_model(text).objective().equal_contents(model.objective())) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LpObjectiveText,
    ::testing::Values(
        ObjectiveCase{"constant",
                      [](const ArcEnv& env, Model& m) { m.set_objective(Expression::constant(env, 5)); },
                      " + 5"},
        ObjectiveCase{"negative_constant",
                      [](const ArcEnv& env, Model& m) { m.set_objective(Expression::constant(env, -5)); },
                      " - 5"},
        ObjectiveCase{"negative_first",
                      [](const ArcEnv& env, Model& m) {
                        const VarId x = add(env, "x", Vtype::Real);
                        m.set_objective(linear(env, {{x, -3.0}}));
                      },
                      " - 3 x"},
        ObjectiveCase{"square_doubled",
                      [](const ArcEnv& env, Model& m) {
                        const VarId x = add(env, "x", Vtype::Real);
                        Expression e(env);
                        // A square with coefficient 1 is written as 2 inside the bracket, because
                        // the bracket is halved: 2 / 2 = 1.
                        e.add_quadratic(x, x, 1.0);
                        m.set_objective(std::move(e));
                      },
                      " [ 2 x * x ] / 2"},
        ObjectiveCase{"block_then_negative",
                      [](const ArcEnv& env, Model& m) {
                        const VarId x = add(env, "x", Vtype::Real);
                        const VarId y = add(env, "y", Vtype::Real);
                        // The bracket comes first even though the linear term is negative, and the
                        // sign of -3 joins it as " - 3 x".
                        Expression e = linear(env, {{x, -3.0}});
                        e.add_quadratic(x, y, 1.0);
                        m.set_objective(std::move(e));
                      },
                      " [ 2 x * y ] / 2 - 3 x"},
        // The block's "+" ends a full line; the negative term opens the next.
        ObjectiveCase{"block_sign_ends_line",
                      [](const ArcEnv& env, Model& m) {
                        // Worked length: " [ 2 " (5) + 36 + " * " (3) + 36 + " ] / 2" (6) + " +"
                        // (2) = 88 bytes. That exactly fills the line, so the negative term must
                        // open the next one.
                        const VarId a = add(env, std::string(36, 'a'), Vtype::Real);
                        const VarId b = add(env, std::string(36, 'b'), Vtype::Real);
                        const VarId z = add(env, "z", Vtype::Real);
                        Expression e = linear(env, {{z, -3.0}});
                        e.add_quadratic(a, b, 1.0);
                        m.set_objective(std::move(e));
                      },
                      " [ 2 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                      " * bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb ] / 2 +\n - 3 z"},
        // Constraint variables absent from the objective get "+ 0" entries,
        // never after a second sign.
        ObjectiveCase{"zero_entries_single_sign",
                      [](const ArcEnv& env, Model& m) {
                        const VarId x = add(env, "x", Vtype::Real);
                        const VarId y = add(env, "y", Vtype::Real);
                        const VarId z = add(env, "z", Vtype::Real);
                        Expression e(env);
                        e.add_quadratic(x, y, 1.0);
                        m.set_objective(std::move(e));
                        // z is in the constraint but not in the objective, so it gets a "+ 0 z"
                        // entry. x already appears in the bracket and gets none.
                        m.constraints_mut().add(
                            Constraint::create(linear(env, {{x, 1.0}, {z, 1.0}}), Comparator::Le, "c", 1.0));
                      },
                      " [ 2 x * y ] / 2 + 0 z"},
        ObjectiveCase{"small_and_large_numbers",
                      [](const ArcEnv& env, Model& m) {
                        const VarId x = add(env, "x", Vtype::Real);
                        const VarId y = add(env, "y", Vtype::Real);
                        // Both numbers are written in plain decimal, with no exponent, at any
                        // magnitude.
                        m.set_objective(linear(env, {{x, 1e-7}, {y, 1e20}}));
                      },
                      " 0.0000001 x + 100000000000000000000 y"},
        // Whole values from 2^53 on: the shortest digits, padded with zeros.
        ObjectiveCase{"large_whole_numbers",
                      [](const ArcEnv& env, Model& m) {
                        const VarId x = add(env, "x", Vtype::Real);
                        const VarId y = add(env, "y", Vtype::Real);
                        // 2^60 = 1152921504606846976 has the shortest round-trip digits
                        // 1152921504606847, which become 1152921504606847000. 2^53 is printed
                        // whole. The constant -2^70 is padded the same way.
                        m.set_objective(linear(env, {{x, 0x1p60}, {y, 0x1p53}}, -0x1p70));
                      },
                      " 1152921504606847000 x + 9007199254740992 y - 1180591620717411300000"}),
    [](const auto& info) { return std::string(info.param.label); });

// A line takes items while its length, joining blanks counted, plus the next
// item stays within 88 bytes: ten terms of these objective lines, fifteen
// names of five bytes in a block line.
TEST(LpWriter, LongObjectiveAndBinaryListsWrapAt88Bytes) {
  ArcEnv env;
  std::vector<OneVarTerm> terms;
  // Forty binary variables x_100 to x_139, each a five-byte name with coefficient 1. They fill
  // four objective lines of ten terms and three Binaries lines.
  for (VarId i = 0; i < 40; ++i) terms.push_back({add(env, numbered("x_", 100 + i), Vtype::Binary), 1.0});
  Model model(std::string("m"), Sense::Min, env);
  model.set_objective(linear(env, terms));
  // Joins numbered("x_", i) for i in [first, end) with the separator. This builds both a run of
  // objective terms and a run of binary names.
  const auto names = [](std::size_t first, std::size_t end, const char* separator) {
    std::string line;
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) line += separator;
      line += numbered("x_", i);
    }
    return line;
  };
  const std::string text = lp_write_model(model);
  // Each objective line after the first starts " + 1 ", carrying the sign onto the new line. Only
  // the first Binaries line has a leading blank. Generals is absent because no variable is
  // integer.
  EXPECT_EQ(text.substr(text.find("Minimize\n")),
            "Minimize\n 1 " + names(100, 110, " + 1 ") + "\n + 1 " + names(110, 120, " + 1 ") + "\n + 1 " +
                names(120, 130, " + 1 ") + "\n + 1 " + names(130, 140, " + 1 ") +
                "\nSubject To\n\nBounds\n\nBinaries\n " + names(100, 115, " ") + "\n" + names(115, 130, " ") +
                "\n" + names(130, 140, " ") + "\n\nEnd");
  EXPECT_TRUE(lp_read_model(text).objective().equal_contents(model.objective()));
}

TEST(LpWriter, BoundLinesReadBack) {
  ArcEnv env;
  // Neither bound is set, so the variable is written as "free_x free".
  const VarId a = add(env, "free_x", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::unbounded()));
  // An upper bound alone is written with an explicit "-inf <=" on its left.
  const VarId b = add(env, "upper_only", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(10)));
  // A lower bound alone is written as ">= -3", even for an integer variable.
  const VarId c = add(env, "lower_only", Vtype::Integer, LazyBounds::of(Bound::of(-3), Bound::unbounded()));
  // A lower bound of -0.0 keeps its sign in the text as "-0".
  const VarId d = add(env, "both", Vtype::Real, LazyBounds::of(Bound::of(-0.0), Bound::of(2.5)));
  Model model(std::string("m"), Sense::Min, env);
  model.set_objective(linear(env, {{a, 1.0}, {b, 1.0}, {c, 1.0}, {d, 1.0}}));
  const std::string text = lp_write_model(model);
  EXPECT_NE(
      text.find("Bounds\n free_x free\n -inf <= upper_only <= 10\n lower_only >= -3\n -0 <= both <= 2.5\n"),
      std::string::npos)
      << text;
  const Model back = lp_read_model(text);
  // The read-back environment must match the original in full, including types, bounds and the
  // sign of -0. Matching the objective alone would not show that.
  EXPECT_TRUE(back.env().equal_contents(env));
}

// One model the writer must refuse: the builder sets up the offending part, and message is the
// expected error text.
struct RefusalCase {
  const char* label;
  std::function<void(const ArcEnv&, Model&)> build;
  const char* message;
};

class LpWriterRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LpWriterRefuses, WithTranslationError) {
  ArcEnv env;
  Model model(std::string("m"), Sense::Min, env);
  GetParam().build(env, model);
  // Writing must fail with ErrorKind::Translation and the message built by translation() from the
  // case's text.
  expect_error([&] { lp_write_model(model); }, ErrorKind::Translation, translation(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LpWriterRefuses,
    ::testing::Values(
        RefusalCase{"spin_unused", [](const ArcEnv& env, Model&) { add(env, "s", Vtype::Spin); },
                    "LP files cannot contain variables of type SPIN"},
        RefusalCase{"inverted_binary",
                    [](const ArcEnv& env, Model&) {
                      // The variable is made through the environment directly and then inverted,
                      // which gives it the INVERTEDBINARY type named in the message. The model
                      // never uses it.
                      const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
                      x.invert();
                    },
                    "LP files cannot contain variables of type INVERTEDBINARY"},
        RefusalCase{"higher_order",
                    [](const ArcEnv& env, Model& m) {
                      const VarId a = add(env, "a", Vtype::Real), b = add(env, "b", Vtype::Real),
                                  c = add(env, "c", Vtype::Real);
                      Expression e(env);
                      const VarId ids[3] = {a, b, c};
                      // A term over three variables. Only up to quadratic terms can be written, so
                      // this one is refused.
                      e.add_higher_order(ids, 2.0);
                      m.set_objective(std::move(e));
                    },
                    "cannot create an LP file from a model with higher order terms"},
        RefusalCase{"nan_coefficient",
                    [](const ArcEnv& env, Model& m) {
                      const VarId x = add(env, "x", Vtype::Real);
                      // A NaN coefficient is refused, and the message names the value as NaN.
                      m.set_objective(linear(env, {{x, std::nan("")}}));
                    },
                    "cannot write the non-finite coefficient NaN to an LP file"},
        RefusalCase{"infinite_rhs",
                    [](const ArcEnv& env, Model& m) {
                      const VarId x = add(env, "x", Vtype::Real);
                      // An infinite right-hand side is refused, and the message names both the
                      // value and the constraint.
                      m.constraints_mut().add(Constraint::create(linear(env, {{x, 1.0}}), Comparator::Le, "c",
                                                                 std::numeric_limits<double>::infinity()));
                    },
                    "cannot write the non-finite right-hand side inf of constraint 'c' to an LP file"},
        RefusalCase{"name_with_parenthesis", [](const ArcEnv& env, Model&) { add(env, "x(1)", Vtype::Real); },
                    "the variable name 'x(1)' cannot be written to an LP file"},
        RefusalCase{"name_is_section_word",
                    [](const ArcEnv& env, Model&) { add(env, "End", Vtype::Integer); },
                    "the variable name 'End' cannot be written to an LP file"},
        // The longest section words have eight letters.
        RefusalCase{"name_is_eight_letter_section_word",
                    [](const ArcEnv& env, Model&) { add(env, "Maximize", Vtype::Integer); },
                    "the variable name 'Maximize' cannot be written to an LP file"},
        RefusalCase{
            "constraint_name_with_colon",
            [](const ArcEnv& env, Model& m) {
              const VarId x = add(env, "x", Vtype::Real);
              // A colon inside a constraint name is refused. The model name, in the later cases,
              // gets the same check.
              m.constraints_mut().add(Constraint::create(linear(env, {{x, 1.0}}), Comparator::Le, "a:b", 1));
            },
            "the constraint name 'a:b' cannot be written to an LP file"},
        RefusalCase{
            "constraint_name_with_blank",
            [](const ArcEnv& env, Model& m) {
              const VarId x = add(env, "x", Vtype::Real);
              // A blank inside a constraint name is refused as well.
              m.constraints_mut().add(Constraint::create(linear(env, {{x, 1.0}}), Comparator::Le, "a b", 1));
            },
            "the constraint name 'a b' cannot be written to an LP file"},
        RefusalCase{"model_name_with_colon", [](const ArcEnv&, Model& m) { m.set_name("a:b"); },
                    "the model name 'a:b' cannot be written to an LP file"},
        RefusalCase{"model_name_with_line_break", [](const ArcEnv&, Model& m) { m.set_name("a\nb"); },
                    "the model name 'a\nb' cannot be written to an LP file"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qvm
