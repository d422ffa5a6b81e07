#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"
#include "translate_test_util.hpp"

namespace qvm {
namespace {

using translate::mps::append_mps_number;
using translate::mps::mps_read_model;
using translate::mps::mps_write_model;
using namespace translate_test;

constexpr const char* kDemoMps =
    "NAME          demo\n"
    "OBJSENSE\n"
    " MIN\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  c1\n"
    " G  c2\n"
    "COLUMNS\n"
    "    x  OBJ  3.0\n"
    "    x  c1  1.0\n"
    "    MARK0000  'MARKER'                 'INTORG'\n"
    "    y  OBJ  2.0\n"
    "    y  c1  1.0\n"
    "    y  c2  1.0\n"
    "    MARK0000  'MARKER'                 'INTEND'\n"
    "    z  OBJ  -1.0\n"
    "    z  c2  -1.0\n"
    "RHS\n"
    "    RHS1      c1  5.0\n"
    "    RHS1      c2  -2.0\n"
    "    RHS1      OBJ  -1.5\n"
    "BOUNDS\n"
    " BV BND1      x\n"
    " LI BND1      y  0.0\n"
    " UI BND1      y  10.0\n"
    "QUADOBJ\n"
    "    x  y  4.0\n"
    "ENDATA";

TEST(MpsWriter, WorkedExample) { EXPECT_EQ(mps_write_model(demo_model()), kDemoMps); }

TEST(MpsWriter, Numbers) {
  const std::vector<std::pair<double, const char*>> cases = {{3.0, "3.0"},
                                                             {-2.0, "-2.0"},
                                                             {0.0, "0.0"},
                                                             {-0.0, "-0.0"},
                                                             {0.25, "0.25"},
                                                             {1e-7, "0.0000001"},
                                                             {1e-17, "0.00000000000000001"},
                                                             {1e20, "100000000000000000000.0"},
                                                             {std::nan(""), "NaN"},
                                                             {-HUGE_VAL, "-inf"}};
  for (const auto& [value, text] : cases) {
    std::string out;
    append_mps_number(out, value);
    EXPECT_EQ(out, text);
  }
}

TEST(MpsWriter, EveryVariableHasAColumnAndObjectiveRowNeverCollides) {
  ArcEnv env;
  const VarId a = add(env, "a", Vtype::Real, LazyBounds::of(Bound::of(-1), Bound::unbounded()));
  const VarId b = add(env, "b", Vtype::Integer, LazyBounds::of(Bound::of(3), Bound::of(3)));
  Model model(std::string("m"), Sense::Max, env);
  Expression objective(env);
  objective.add_quadratic(a, a, 3.0);
  model.set_objective(std::move(objective));
  Expression lhs(env);
  lhs.add_quadratic(a, b, 3.0);
  model.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, "OBJ", 1e-17));
  const std::string text = mps_write_model(model);
  EXPECT_EQ(text,
            "NAME          m\nOBJSENSE\n MAX\nROWS\n N  OBJ_1\n L  OBJ\nCOLUMNS\n    a  OBJ_1  0.0\n"
            "    MARK0000  'MARKER'                 'INTORG'\n    b  OBJ_1  0.0\n"
            "    MARK0000  'MARKER'                 'INTEND'\nRHS\n    RHS1      OBJ  0.00000000000000001\n"
            "BOUNDS\n LO BND1      a  -1.0\n FX BND1      b  3.0\nQUADOBJ\n    a  a  6.0\nQCMATRIX   OBJ\n"
            "    a  b  1.5\n    b  a  1.5\nENDATA");
  const Model back = mps_read_model(text);
  EXPECT_EQ(mps_write_model(back), text);
  EXPECT_TRUE(back.objective().equal_contents(model.objective()));
  EXPECT_TRUE(back.constraints().get("OBJ").lhs().equal_contents(model.constraints().get("OBJ").lhs()));
  EXPECT_EQ(back.constraints().get("OBJ").rhs(), 1e-17);
  EXPECT_EQ(back.sense(), Sense::Max);
}

TEST(MpsReader, WorkedExampleReadsBack) {
  const Model back = mps_read_model(kDemoMps);
  const Model demo = demo_model();
  EXPECT_EQ(back.name(), "demo");
  EXPECT_TRUE(back.env().equal_contents(demo.env()));
  EXPECT_TRUE(back.objective().equal_contents(demo.objective()));
  EXPECT_EQ(back.objective().offset(), 1.5);
  ASSERT_EQ(back.constraints().size(), 2u);
  EXPECT_EQ(back.constraints().at_position(0).first, "c1");
  EXPECT_EQ(back.constraints().get("c2").rhs(), -2.0);
}

TEST(MpsReader, FreeFormatSections) {
  const Model m = mps_read_model(
      "* a comment\n"
      "NAME model1 extra\n"
      "OBJSENSE max\n"
      "ROWS\n"
      "   * indented comment\n"
      " N cost\n"
      " le second\n"
      " E first\n"
      " N other\n"
      "columns\n"
      " name1 cost 1 second 2 extra\n"
      " B cost 1 first 1\n"
      " a first -1\n"
      " name1 second 5\n"
      " MARKER 'MARKER' 'INTORG'\n"
      " i cost 1\n"
      " j cost 1\n"
      " MARKER 'MARKER' 'INTEND'\n"
      "RHS\n"
      " rhs cost 5 second 7\n"
      "Bounds\n"
      " up bnd a 4\n"
      " MI bnd B\n"
      " LI bnd j 0\n"
      " UI bnd j 2\n"
      " FR bnd only_in_bounds\n"
      "QUADOBJ\n"
      " a a 2\n"
      " a B 2\n"
      "ENDATA\n"
      "this line is never read\n");
  EXPECT_EQ(m.name(), "model1");
  EXPECT_EQ(m.sense(), Sense::Max);
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"B", "a", "i", "j", "name1"}));
  const Environment& env = *m.env().read();
  EXPECT_EQ(env.var_data(0).bounds, (Bounds{Bound::unbounded(), Bound::unbounded()}));
  EXPECT_EQ(env.var_data(1).bounds, (Bounds{Bound::of(0), Bound::of(4)}));
  EXPECT_EQ(env.var_data(2).vtype, Vtype::Binary);
  EXPECT_EQ(env.var_data(3).vtype, Vtype::Integer);
  EXPECT_EQ(env.var_data(3).bounds, (Bounds{Bound::of(0), Bound::of(2)}));
  // Constraints keep the order of the ROWS section; a repeated entry keeps
  // its later value; the objective right-hand side is the negated constant.
  ASSERT_EQ(m.constraints().size(), 2u);
  EXPECT_EQ(m.constraints().at_position(0).first, "second");
  EXPECT_EQ(m.constraints().get("second").lhs().get_linear(4), 5.0);
  EXPECT_EQ(m.constraints().get("second").rhs(), 7.0);
  EXPECT_EQ(m.objective().offset(), -5.0);
  EXPECT_EQ(m.objective().get_quadratic(1, 1), 1.0);
  EXPECT_EQ(m.objective().get_quadratic(0, 1), 2.0);
}

class MpsReaderErrors : public ReaderErrors<&mps_read_model> {};

TEST_P(MpsReaderErrors, ExactMessage) { expect_refused(); }

constexpr const char* kHead = "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n";

std::string with_head(const char* rest) { return std::string(kHead) + rest; }

INSTANTIATE_TEST_SUITE_P(
    Cases, MpsReaderErrors,
    ::testing::Values(
        ErrorCase{"", ErrorKind::Translation, "translation error: No objective row found in MPS file"},
        ErrorCase{" x obj 1", ErrorKind::Translation,
                  "translation error: Unexpected content before first section: x obj 1"},
        ErrorCase{"OBJSENSE\n sideways", ErrorKind::Translation,
                  "translation error: Unexpected sense: sideways"},
        ErrorCase{"OBJSENSE UP", ErrorKind::Translation, "translation error: Unexpected sense: UP"},
        ErrorCase{"ROWS\n N", ErrorKind::Translation, "translation error: Invalid ROWS line: N"},
        ErrorCase{"ROWS\n X r", ErrorKind::Translation, "translation error: Invalid row type 'X'"},
        ErrorCase{"ROWS\n N obj\nCOLUMNS\n x obj", ErrorKind::Translation,
                  "translation error: Invalid COLUMNS line: x obj"},
        ErrorCase{"ROWS\n N obj\nCOLUMNS\n x obj one", ErrorKind::Translation,
                  "translation error: Invalid coefficient: one"},
        ErrorCase{"ROWS\n N obj\nCOLUMNS\n x obj +-3", ErrorKind::Translation,
                  "translation error: Invalid coefficient: +-3"},
        ErrorCase{"ROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c two", ErrorKind::Translation,
                  "translation error: Invalid coefficient: two"},
        ErrorCase{"ROWS\n N obj\nCOLUMNS\n x nowhere 1", ErrorKind::Translation,
                  "translation error: Unknown row 'nowhere' in COLUMNS section"},
        // The value is read before the row is looked up: a fixed-column
        // continuation line without its column name fails on its value.
        ErrorCase{"ROWS\n N VALUE\n L FE\n L CU\nCOLUMNS\n BIN1 VALUE .03 FE .15\n FE .15000 CU .03000",
                  ErrorKind::Translation, "translation error: Invalid coefficient: CU"},
        ErrorCase{"ROWS\n N obj\nRHS\n rhs nowhere x", ErrorKind::Translation,
                  "translation error: Invalid RHS value: x"},
        ErrorCase{"ROWS\n N obj\nRHS\n rhs nowhere 1", ErrorKind::Translation,
                  "translation error: Unknown row 'nowhere' in RHS section"},
        ErrorCase{"ROWS\n N obj\nRHS\n obj 1", ErrorKind::Translation,
                  "translation error: Invalid RHS line: obj 1"},
        ErrorCase{"ROWS\n N obj\nRHS\n rhs obj x", ErrorKind::Translation,
                  "translation error: Invalid RHS value: x"},
        ErrorCase{"ROWS\n N obj\nRHS\nRANGES\n", ErrorKind::Translation,
                  "translation error: Invalid RHS line: RANGES"},
        ErrorCase{"ROWS\n N obj\nBOUNDS\n UP bnd", ErrorKind::Translation,
                  "translation error: Invalid BOUNDS line: UP bnd"},
        ErrorCase{"ROWS\n N obj\nBOUNDS\n XX bnd x 1", ErrorKind::Translation,
                  "translation error: Invalid bound type: XX"},
        ErrorCase{"ROWS\n N obj\nBOUNDS\n UP bnd x", ErrorKind::Translation,
                  "translation error: Missing value for UP bound: UP bnd x"},
        ErrorCase{"ROWS\n N obj\nBOUNDS\n LO bnd x y", ErrorKind::Translation,
                  "translation error: Invalid bound value: y"},
        ErrorCase{"ROWS\n N obj\nQUADOBJ\n x y", ErrorKind::Translation,
                  "translation error: Invalid quadratic line (expected 3 parts): x y"},
        ErrorCase{"ROWS\n N obj\nQUADOBJ\n x y z", ErrorKind::Translation,
                  "translation error: Invalid quadratic coefficient: z"},
        ErrorCase{"ROWS\n N obj\nQCMATRIX\n", ErrorKind::Translation,
                  "translation error: QCMATRIX section requires constraint name"},
        ErrorCase{"ROWS\n N obj\nQCMATRIX nowhere\n", ErrorKind::Translation,
                  "translation error: Unknown row 'nowhere' in QCMATRIX section"},
        ErrorCase{"ROWS\n N obj\nQUADOBJ\n x y 1", ErrorKind::VariableNotExisting,
                  "variable does not exist: x"},
        ErrorCase{
            "ROWS\n N obj\n L 1c\n", ErrorKind::ConstraintNameInvalid,
            "constraint name invalid: constraint names must start with an alphabetical character, is 1"},
        ErrorCase{"ROWS\n N obj\nCOLUMNS\n x[1] obj 1", ErrorKind::VariableNameInvalid,
                  "variable name 'x[1]' invalid: must only contain alphanumeric characters, '_', ',', ')' or "
                  "'('"}));

// A COLUMNS line with a second (row, value) pair sets both coefficients.
TEST(MpsReader, SecondPairOfAColumnsLine) {
  const Model m = mps_read_model("ROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 2\nRHS\n rhs c 4\n");
  const Constraint& c = m.constraints().get("c");
  EXPECT_EQ(c.comparator(), Comparator::Le);
  EXPECT_EQ(c.lhs().get_linear(0), 2.0);
  EXPECT_EQ(c.rhs(), 4.0);
  EXPECT_EQ(m.objective().get_linear(0), 1.0);
}

TEST(MpsReader, BuildErrors) {
  expect_error([] { mps_read_model(with_head("BOUNDS\n BV b x\n UP b x 5\n")); }, ErrorKind::Translation,
               translation("Invalid upper bound for binary variable 'x'. Is 5, expected 1"));
  expect_error([] { mps_read_model(with_head("BOUNDS\n LI b x 2.5\n")); }, ErrorKind::Translation,
               translation("Invalid bound for integer variable 'x'. Is 2.5, expected integer"));
}

TEST(MpsReader, HeadersNeedTheKeywordOnAnUnindentedLine) {
  // An indented line starting with NAME is a column, not a header.
  const Model m = mps_read_model("ROWS\n N obj\nCOLUMNS\n name1 obj 1\n NAME obj 2\nENDATA");
  EXPECT_EQ(m.name(), "unnamed");
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"NAME", "name1"}));
}

TEST(MpsRoundTrip, WrittenTextIsAFixedPoint) {
  ArcEnv env;
  std::vector<OneVarTerm> terms;
  for (std::size_t i = 0; i < 50; ++i) {
    const Vtype vtype = i % 3 == 0 ? Vtype::Binary : i % 3 == 1 ? Vtype::Integer : Vtype::Real;
    LazyBounds bounds = LazyBounds::absent();
    if (vtype != Vtype::Binary) {
      bounds = i % 5 == 0   ? LazyBounds::of(Bound::unbounded(), Bound::of(7))
               : i % 5 == 1 ? LazyBounds::of(Bound::unbounded(), Bound::unbounded())
                            : LazyBounds::of(Bound::of(-2), Bound::of(i % 2 ? 9.0 : 2.0));
    }
    terms.push_back({add(env, numbered("v", i), vtype, bounds), i % 2 ? -0.5 : 2.0});
  }
  Model model(std::string("r"), Sense::Max, env);
  model.set_objective(linear(env, terms, 4.25));
  model.constraints_mut().add(
      Constraint::create(linear(env, {terms.begin(), terms.begin() + 20}), Comparator::Eq, "e", 3.0));
  const Model back = mps_read_model(mps_write_model(model));
  EXPECT_TRUE(back.env().equal_contents(model.env()));
  EXPECT_TRUE(back.objective().equal_contents(model.objective()));
  const std::string text = mps_write_model(back);
  EXPECT_EQ(mps_write_model(mps_read_model(text)), text);
}

// An empty model name leaves a lone NAME, which reads back without a name.
TEST(MpsWriter, EmptyModelName) {
  Model model(std::string(""), Sense::Min, ArcEnv());
  const std::string text = mps_write_model(model);
  EXPECT_EQ(text, "NAME          \nOBJSENSE\n MIN\nROWS\n N  OBJ\nCOLUMNS\nRHS\nBOUNDS\nENDATA");
  EXPECT_EQ(mps_read_model(text).name(), "unnamed");
}

TEST(MpsWriter, Refusals) {
  ArcEnv env;
  add(env, "s", Vtype::Spin);
  Model model(std::string("m"), Sense::Min, env);
  expect_error([&] { mps_write_model(model); }, ErrorKind::Translation,
               translation("MPS files cannot contain variables of type Spin"));
  Model named(std::string("two words"), Sense::Min, ArcEnv());
  expect_error([&] { mps_write_model(named); }, ErrorKind::Translation,
               translation("the model name 'two words' cannot be written to an MPS file"));
}

}  // namespace
}  // namespace qvm
