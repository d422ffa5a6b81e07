/*
 * Checks the MPS writer and reader against exact texts, exact error messages and each other.
 * mps_write_model must turn demo_model() into kDemoMps, and append_mps_number must write numbers
 * without exponent notation. mps_read_model and mps_read_file must read free-format text, marker
 * lines, bounds and quadratic sections into a Model whose variable ids follow the byte order of
 * the column names. One error table runs through the string reader and through a file reader fed
 * in seven-byte pieces, so both must refuse with the same kind and message. Round trips check that
 * written text reads back to equal content and rewrites to itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <limits>

#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"
#include "mps_file_util.hpp"
#include "translate_test_util.hpp"

namespace qvm {
namespace {

using translate::mps::append_mps_number;
using translate::mps::mps_read_model;
using translate::mps::mps_read_file;
using translate::mps::mps_write_model;
using namespace translate_test;

// Integer columns are enclosed by INTORG and INTEND marker lines, x becomes binary through BV, and
// the OBJ entry in the RHS section holds the negated objective constant.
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

TEST(MpsWriter, DemoModel) { EXPECT_EQ(mps_write_model(demo_model()), kDemoMps); }

// Whole values keep a ".0" fraction and no value uses exponent notation, so 1e-7 and 1e20 are
// written in full; -0.0 keeps its sign.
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
  // Neither a nor b has a linear term, yet both get a 0.0 entry in the objective row; the BOUNDS
  // section writes LO for a's -1 and FX for b's 3 to 3.
  const VarId b = add(env, "b", Vtype::Integer, LazyBounds::of(Bound::of(3), Bound::of(3)));
  Model model(std::string("m"), Sense::Max, env);
  Expression objective(env);
  objective.add_quadratic(a, a, 3.0);
  model.set_objective(std::move(objective));
  Expression lhs(env);
  lhs.add_quadratic(a, b, 3.0);
  // The constraint takes the name OBJ, so the objective row is written as OBJ_1. The expected text
  // writes the objective square a*a with 3 as 6.0 under QUADOBJ, and splits the constraint product
  // a*b with 3 into two 1.5 entries under QCMATRIX.
  model.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, "OBJ", 1e-17));
  const std::string text = mps_write_model(model);
  EXPECT_EQ(text,
            "NAME          m\nOBJSENSE\n MAX\nROWS\n N  OBJ_1\n L  OBJ\nCOLUMNS\n    a  OBJ_1  0.0\n"
            "    MARK0000  'MARKER'                 'INTORG'\n    b  OBJ_1  0.0\n"
            "    MARK0000  'MARKER'                 'INTEND'\nRHS\n    RHS1      OBJ  0.00000000000000001\n"
            "BOUNDS\n LO BND1      a  -1.0\n FX BND1      b  3.0\nQUADOBJ\n    a  a  6.0\nQCMATRIX   OBJ\n"
            "    a  b  1.5\n    b  a  1.5\nENDATA");
  // The reader takes the N row OBJ_1 as the objective and OBJ as an ordinary L row; writing the
  // result gives the same text, and the right side keeps 1e-17.
  const Model back = mps_read_model(text);
  EXPECT_EQ(mps_write_model(back), text);
  EXPECT_TRUE(back.objective().equal_contents(model.objective()));
  EXPECT_TRUE(back.constraints().get("OBJ").lhs().equal_contents(model.constraints().get("OBJ").lhs()));
  EXPECT_EQ(back.constraints().get("OBJ").rhs(), 1e-17);
  EXPECT_EQ(back.sense(), Sense::Max);
}

TEST(MpsReader, DemoModelRoundTrip) {
  const Model back = mps_read_model(kDemoMps);
  const Model demo = demo_model();
  EXPECT_EQ(back.name(), "demo");
  EXPECT_TRUE(back.env().equal_contents(demo.env()));
  EXPECT_TRUE(back.objective().equal_contents(demo.objective()));
  // The RHS entry -1.5 for the objective row is negated into an offset of 1.5.
  EXPECT_EQ(back.objective().offset(), 1.5);
  ASSERT_EQ(back.constraints().size(), 2u);
  // Constraints keep the ROWS order, so c1 sits at position 0.
  EXPECT_EQ(back.constraints().at_position(0).key, "c1");
  EXPECT_EQ(back.constraints().get("c2").rhs(), -2.0);
}

TEST(MpsReader, FreeFormatSections) {
  // Keywords and row types are read in any case ("columns", "le"), lines starting with '*' are
  // skipped, and extra fields beyond those a line needs are ignored. A second N row, other, does
  // not become a constraint.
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
  // Ids follow byte order, so uppercase B comes before a; only_in_bounds, named only in BOUNDS,
  // makes no variable.
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"B", "a", "i", "j", "name1"}));
  const Environment& env = *m.env().read();
  // B (id 0) got MI and ends unbounded on both sides; a (id 1) got UP 4 and keeps the lower bound
  // 0.
  EXPECT_EQ(env.var_data(0).bounds, (Bounds{Bound::unbounded(), Bound::unbounded()}));
  EXPECT_EQ(env.var_data(1).bounds, (Bounds{Bound::of(0), Bound::of(4)}));
  // i sits between the markers with no bounds and reads as Binary, while j's LI and UI lines make
  // it an Integer in [0, 2].
  EXPECT_EQ(env.var_data(2).vtype, Vtype::Binary);
  EXPECT_EQ(env.var_data(3).vtype, Vtype::Integer);
  EXPECT_EQ(env.var_data(3).bounds, (Bounds{Bound::of(0), Bound::of(2)}));
  // Constraints keep the order of the ROWS section; a repeated entry keeps
  // its later value; the objective right-hand side is the negated constant.
  ASSERT_EQ(m.constraints().size(), 2u);
  EXPECT_EQ(m.constraints().at_position(0).key, "second");
  EXPECT_EQ(m.constraints().get("second").lhs().get_linear(4), 5.0);
  EXPECT_EQ(m.constraints().get("second").rhs(), 7.0);
  EXPECT_EQ(m.objective().offset(), -5.0);
  // "a a 2" is stored as a square with 1, half the written value, and "a B 2" is stored as 2 at
  // ids (0, 1).
  EXPECT_EQ(m.objective().get_quadratic(1, 1), 1.0);
  EXPECT_EQ(m.objective().get_quadratic(0, 1), 2.0);
}

// A line whose second field is MARKER, bare or quoted, is a marker line,
// whatever its third field; a row whose name only holds the word keeps its
// entries.
TEST(MpsReader, MarkerLinesAndRowsNamedLikeThem) {
  // Both y lines are marker lines because their second field is MARKER, so y never becomes a
  // column. The MARKERS row keeps x's 2 and i's 1, and i, marked as integer with no bounds,
  // becomes Binary.
  const Model m = mps_read_model(
      "ROWS\n N obj\n L MARKERS\nCOLUMNS\n y MARKER 3\n y 'MARKER' 4\n x obj 1 MARKERS 2\n"
      " M MARKER INTORG\n i MARKERS 1\n M MARKER INTEND\nRHS\n rhs MARKERS 6\nENDATA\n");
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"i", "x"}));
  EXPECT_EQ(m.env().read()->var_data(0).vtype, Vtype::Binary);
  ASSERT_EQ(m.constraints().size(), 1u);
  EXPECT_EQ(m.constraints().get("MARKERS").lhs().get_linear(1), 2.0);
  EXPECT_EQ(m.constraints().get("MARKERS").lhs().get_linear(0), 1.0);
  EXPECT_EQ(m.constraints().get("MARKERS").rhs(), 6.0);
}

// The text read from a file in pieces of seven bytes: every line longer
// than a piece, or split between two.
Model read_file_in_small_pieces(std::string_view text) {
  // Seven bytes is shorter than most lines, so the reader has to join lines across piece
  // boundaries.
  const MpsFile file(text);
  return mps_read_file(file.path(), 7);
}

// Both suites take the same cases, so the string reader and the file reader must fail with the
// same kind and exact message for each input.
class MpsReaderErrors : public ReaderErrors<&mps_read_model> {};
class MpsFileReaderErrors : public ReaderErrors<&read_file_in_small_pieces> {};

TEST_P(MpsReaderErrors, ExactMessage) { expect_refused(); }
TEST_P(MpsFileReaderErrors, ExactMessage) { expect_refused(); }

// A minimal head with objective row obj, row c and a column x in both; the build-error tests
// append a BOUNDS section to it.
constexpr const char* kHead = "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n";

std::string with_head(const char* rest) { return std::string(kHead) + rest; }

// Each case holds the input, the expected ErrorKind and the exact message. Empty input fails for
// want of an N row, and a QUADOBJ entry for a variable no column made gives VariableNotExisting.
const ErrorCase kMpsErrorCases[] = {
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
              "'('"},
    // each column is checked and made in byte order: the first that fails
    // gives the error
    ErrorCase{"ROWS\n N obj\nCOLUMNS\n b obj 1\n a[1] obj 1\nBOUNDS\n BV bnd b\n UP bnd b 5",
              ErrorKind::VariableNameInvalid,
              "variable name 'a[1]' invalid: must only contain alphanumeric characters, '_', ',', ')' or "
              "'('"},
    ErrorCase{"ROWS\n N obj\nCOLUMNS\n b[1] obj 1\n a obj 1\nBOUNDS\n BV bnd a\n UP bnd a 5",
              ErrorKind::Translation,
              "translation error: Invalid upper bound for binary variable 'a'. Is 5, expected 1"},
    ErrorCase{"ROWS\n N obj\nCOLUMNS\n M 'MARKER' 'INTORG'\n a obj 1\n b obj 1\n M 'MARKER' 'INTEND'\n"
              "BOUNDS\n LO bnd a nan\n LO bnd b 2.5",
              ErrorKind::InvalidBounds, "invalid bounds: Invalid lower bound for integer variable."},
    // a marker line without INTORG or INTEND is no column line; a row whose
    // name only holds the word is a row
    ErrorCase{"ROWS\n N obj\n L MARKERS\nCOLUMNS\n y MARKER 3\n x MARKERS two",
              ErrorKind::Translation, "translation error: Invalid coefficient: two"}};

// Each case runs once in each suite, so a file read in pieces is held to every message the string
// reader gives.
INSTANTIATE_TEST_SUITE_P(Cases, MpsReaderErrors, ::testing::ValuesIn(kMpsErrorCases));
INSTANTIATE_TEST_SUITE_P(Cases, MpsFileReaderErrors, ::testing::ValuesIn(kMpsErrorCases));

// A file read in pieces of any size reads as its text: every name (model,
// rows, columns, those met only in the quadratic sections) is the reader's
// own copy, kept while the pieces go.
TEST(MpsReader, FileInPiecesReadsAsItsText) {
  const std::string texts[] = {
      kDemoMps,
      "NAME quad\nOBJSENSE MAX\nROWS\n N obj\n L c\n G d\nCOLUMNS\n x obj 1 c 2\n y c 1 d 3\n"
      "RHS\n rhs c 4 d 1\nBOUNDS\n UP b x 9\n BV b y\nQUADOBJ\n x y 2\n x x 4\nQCMATRIX d\n y x 1\n"
      " x y 1\nENDATA\n",
  };
  for (const std::string& text : texts) {
    const MpsFile file(text);
    // The string reader's result, written back out, is the reference that every piece size must
    // match.
    const std::string expected = mps_write_model(mps_read_model(text));
    // Sizes run from a single byte up to kMpsPieceBytes.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64},
                                    translate::mps::kMpsPieceBytes}) {
      SCOPED_TRACE(piece);
      const Model read = mps_read_file(file.path(), piece);
      EXPECT_EQ(read.name(), mps_read_model(text).name());
      EXPECT_EQ(mps_write_model(read), expected);
    }
  }
}

// A COLUMNS line with a second (row, value) pair sets both coefficients.
TEST(MpsReader, SecondPairOfAColumnsLine) {
  // "x obj 1 c 2" puts 1 in the objective and 2 in c for x; the RHS line gives c a right side of
  // 4.
  const Model m = mps_read_model("ROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 2\nRHS\n rhs c 4\n");
  const Constraint& c = m.constraints().get("c");
  EXPECT_EQ(c.comparator(), Comparator::Le);
  EXPECT_EQ(c.lhs().get_linear(0), 2.0);
  EXPECT_EQ(c.rhs(), 4.0);
  EXPECT_EQ(m.objective().get_linear(0), 1.0);
}

TEST(MpsReader, BuildErrors) {
  // After BV, a later UP 5 conflicts with the binary upper bound 1, and LI 2.5 is refused because
  // an integer bound must be whole.
  expect_error([] { mps_read_model(with_head("BOUNDS\n BV b x\n UP b x 5\n")); }, ErrorKind::Translation,
               translation("Invalid upper bound for binary variable 'x'. Is 5, expected 1"));
  expect_error([] { mps_read_model(with_head("BOUNDS\n LI b x 2.5\n")); }, ErrorKind::Translation,
               translation("Invalid bound for integer variable 'x'. Is 2.5, expected integer"));
}

// What a sequence of BOUNDS lines (after the column's COLUMNS line, with
// or without integer markers around it) makes of the column.
TEST(MpsReader, BoundLineSequences) {
  // Each case gives the BOUNDS lines, whether x sits between integer markers, and the type and
  // bounds x must end with.
  struct Case {
    const char* bounds;
    bool marked;
    Vtype vtype;
    Bounds expected;
  };
  const Bounds unit{Bound::of(0), Bound::of(1)};
  // After BV, the lines MI, PL, a second BV, or LO 0 with UP 1 leave x Binary in [0, 1], and BV
  // after UP 4 still gives Binary. UI 1 alone reads as Binary, and a marked x with no bounds is
  // Binary too. UP -1 on a Real keeps the default lower bound 0, giving [0, -1].
  const Case cases[] = {
      {" BV b x\n", false, Vtype::Binary, unit},
      {" BV b x\n BV b x 7\n", false, Vtype::Binary, unit},
      {" BV b x\n MI b x\n", false, Vtype::Binary, unit},
      {" BV b x\n PL b x\n", false, Vtype::Binary, unit},
      {" UP b x 4\n BV b x\n", false, Vtype::Binary, unit},
      {" BV b x\n LO b x 0\n UP b x 1\n", false, Vtype::Binary, unit},
      {" FR b x\n", false, Vtype::Real, Bounds{Bound::unbounded(), Bound::unbounded()}},
      {" UP b x -1\n", false, Vtype::Real, Bounds{Bound::of(0), Bound::of(-1)}},
      {" LO b x -inf\n UP b x inf\n", false, Vtype::Real, Bounds{Bound::unbounded(), Bound::unbounded()}},
      {"", true, Vtype::Binary, unit},
      {" LI b x 0\n", true, Vtype::Integer, Bounds{Bound::of(0), Bound::unbounded()}},
      {" LI b x 0\n UI b x 2\n", true, Vtype::Integer, Bounds{Bound::of(0), Bound::of(2)}},
      {" UI b x 1\n", false, Vtype::Binary, unit},
      {" BV b x\n", true, Vtype::Binary, unit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bounds);
    std::string text = "ROWS\n N obj\nCOLUMNS\n";
    text += c.marked ? " M 'MARKER' 'INTORG'\n x obj 1\n M 'MARKER' 'INTEND'\n" : " x obj 1\n";
    text += "BOUNDS\n";
    text += c.bounds;
    const Model m = mps_read_model(text);
    const VarData x = m.env().read()->var_data(0);
    EXPECT_EQ(x.vtype, c.vtype);
    EXPECT_EQ(x.bounds, c.expected);
  }
  // After BV, a lower bound other than 0 is refused.
  expect_error([] { mps_read_model(with_head("BOUNDS\n BV b x\n LO b x 0.5\n")); }, ErrorKind::Translation,
               translation("Invalid lower bound for binary variable 'x'. Is 0.5, expected 0"));
}

// A file larger than the readers' small cases (more entries than one block
// of the entry list, names enough for the radix passes of the byte order)
// against a reference built alongside: columns in shuffled order, a column
// whose lines stand apart and name one row twice, every other column BV.
TEST(MpsReader, LargeFileAgainstAReference) {
  // The fixed seed 9 makes the shuffled column order the same on every run.
  constexpr std::size_t kColumns = 40000;
  std::vector<std::size_t> order(kColumns);
  for (std::size_t k = 0; k < kColumns; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  // Besides the objective, rows r0, r1 and r2 are an L, a G and an E row.
  std::string text = "NAME big\nROWS\n N obj\n L r0\n G r1\n E r2\nCOLUMNS\n";
  std::map<std::string, std::array<double, 4>> expected;  // objective and the three rows
  for (std::size_t k : order) {
    // Even k gets the prefix Col and odd k the prefix c; since 'C' sorts before 'c', every Col
    // column precedes every c column in byte order.
    const std::string name = numbered(k % 2 ? "c" : "Col", k);
    // Worked k = 100: a = 100 % 97 - 48 = -45 goes to the objective, and b = 100 % 13 + 0.5 = 9.5
    // goes to row index 1 (100 % 3). a ranges from -48 to 48.
    const double a = static_cast<double>(k % 97) - 48.0, b = static_cast<double>(k % 13) + 0.5;
    const std::string row = numbered("r", k % 3);
    // std::to_string writes six decimals, such as -45.000000, which the reader must parse back to
    // the same double.
    text += " " + name + " obj " + std::to_string(a) + " " + row + " " + std::to_string(b) + "\n";
    auto& coefficients = expected[name];
    // Rows a column does not touch must read back as 0, so each reference entry starts from zeros.
    coefficients.fill(0.0);
    coefficients[0] = a;
    coefficients[1 + k % 3] = b;
  }
  // The split column: its later entry for r0 wins, its r1 entry adds a term.
  text += " c1 r0 -7.25 r1 3\n";
  // The reference takes the split line's values for r0 (index 1) and r1 (index 2), replacing any
  // value the column's first line gave those rows.
  expected["c1"][1] = -7.25;
  expected["c1"][2] = 3.0;
  text += "BOUNDS\n";
  // Only even k, the Col columns, are declared BV; the others stay Real.
  for (std::size_t k = 0; k < kColumns; k += 2) text += " BV b " + numbered("Col", k) + "\n";
  text += "ENDATA\n";

  const Model m = mps_read_model(text);
  std::vector<std::string> names;
  for (const auto& [name, coefficients] : expected) names.push_back(name);  // a std::map: byte order
  // The reader gives ids in the byte order of the names, which the map's iteration reproduces.
  ASSERT_EQ(names_in_id_order(m.env()), names);
  const Expression* rows[4] = {&m.objective(), &m.constraints().get("r0").lhs(), &m.constraints().get("r1").lhs(),
                               &m.constraints().get("r2").lhs()};
  // Ids count up with the map's iteration, so each name is paired with its id.
  VarId id = 0;
  for (const auto& [name, coefficients] : expected) {
    for (std::size_t r = 0; r < 4; ++r) ASSERT_EQ(rows[r]->get_linear(id), coefficients[r]) << name << " " << r;
    ASSERT_EQ(m.env().read()->var_data(id).vtype, name.starts_with("Col") ? Vtype::Binary : Vtype::Real) << name;
    ++id;
  }
}

TEST(MpsReader, HeadersNeedTheKeywordOnAnUnindentedLine) {
  // An indented line starting with NAME is a column, not a header.
  const Model m = mps_read_model("ROWS\n N obj\nCOLUMNS\n name1 obj 1\n NAME obj 2\nENDATA");
  // No NAME header was read, so the model takes the default name unnamed.
  EXPECT_EQ(m.name(), "unnamed");
  // NAME became a column, and it sorts before name1 in byte order.
  EXPECT_EQ(names_in_id_order(m.env()), (std::vector<std::string>{"NAME", "name1"}));
}

TEST(MpsRoundTrip, WrittenTextIsAFixedPoint) {
  ArcEnv env;
  std::vector<OneVarTerm> terms;
  for (std::size_t i = 0; i < 50; ++i) {
    // Worked: i = 4 is Integer (4 % 3 == 1) with 4 % 5 == 4, giving [-2, 2.0]; i = 5 is Real with
    // (-inf, 7]. Every i divisible by 3 is Binary with absent bounds, and coefficients alternate
    // between 2.0 and -0.5.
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
  // The equality uses the first 20 of the 50 terms.
  model.constraints_mut().add(
      Constraint::create(linear(env, {terms.begin(), terms.begin() + 20}), Comparator::Eq, "e", 3.0));
  // One round trip must keep the environment and the objective by content.
  const Model back = mps_read_model(mps_write_model(model));
  EXPECT_TRUE(back.env().equal_contents(model.env()));
  EXPECT_TRUE(back.objective().equal_contents(model.objective()));
  const std::string text = mps_write_model(back);
  // Writing what was read, then reading and writing that text again, must give the same text.
  EXPECT_EQ(mps_write_model(mps_read_model(text)), text);
}

// An empty model name leaves a lone NAME, which reads back without a name.
TEST(MpsWriter, EmptyModelName) {
  Model model(std::string(""), Sense::Min, ArcEnv());
  const std::string text = mps_write_model(model);
  // An empty name leaves NAME followed only by spaces, which the reader turns into the default
  // name.
  EXPECT_EQ(text, "NAME          \nOBJSENSE\n MIN\nROWS\n N  OBJ\nCOLUMNS\nRHS\nBOUNDS\nENDATA");
  EXPECT_EQ(mps_read_model(text).name(), "unnamed");
}

TEST(MpsWriter, Refusals) {
  ArcEnv env;
  add(env, "s", Vtype::Spin);
  Model model(std::string("m"), Sense::Min, env);
  // Spin variables have no MPS form, so writing is refused.
  expect_error([&] { mps_write_model(model); }, ErrorKind::Translation,
               translation("MPS files cannot contain variables of type Spin"));
  Model named(std::string("two words"), Sense::Min, ArcEnv());
  // The reader keeps only the first field of a NAME line, as the free-format test shows, so a name
  // with a space is refused.
  expect_error([&] { mps_write_model(named); }, ErrorKind::Translation,
               translation("the model name 'two words' cannot be written to an MPS file"));
  // A row named MARKER would make its COLUMNS lines marker lines.
  ArcEnv integers;
  const VarId x = add(integers, "x", Vtype::Integer);
  Model marker(std::string("m"), Sense::Min, integers);
  marker.constraints_mut().add(
      Constraint::create(linear(integers, {{x, 1.0}}), Comparator::Le, "MARKER", 1.0));
  expect_error([&] { mps_write_model(marker); }, ErrorKind::Translation,
               translation("the constraint name 'MARKER' cannot be written to an MPS file"));
  // A name that only holds the word, or holds it in another case, reads back
  // as written.
  for (const char* name : {"MARKERS", "marker", "Marker"}) {
    SCOPED_TRACE(name);
    Model markers(std::string("m"), Sense::Min, integers);
    markers.constraints_mut().add(
        Constraint::create(linear(integers, {{x, 1.0}}), Comparator::Le, name, 1.0));
    const Model back = mps_read_model(mps_write_model(markers));
    ASSERT_EQ(back.constraints().size(), 1U);
    EXPECT_EQ(back.constraints().get(name).lhs().get_linear(0), 1.0);
  }
  // A square's coefficient is written doubled, which would be infinite; an
  // infinite one is written as it is.
  ArcEnv reals;
  const VarId r = add(reals, "x", Vtype::Real);
  // Builds a model over reals with objective x plus c times x squared.
  const auto square = [&](double c) {
    Model squared(std::string("m"), Sense::Min, reals);
    Expression objective = linear(reals, {{r, 1.0}});
    objective.add_quadratic(r, r, c);
    squared.set_objective(std::move(objective));
    return squared;
  };
  // 1.7e308 doubled passes the largest double, about 1.8e308, and becomes inf, so writing is
  // refused.
  expect_error([&] { mps_write_model(square(1.7e308)); }, ErrorKind::Translation,
               translation("cannot write the non-finite coefficient inf to an MPS file"));
  // A coefficient that is already infinite is written as inf under QUADOBJ without refusal.
  EXPECT_NE(mps_write_model(square(HUGE_VAL)).find("QUADOBJ\n    x  x  inf\n"), std::string::npos);
  // A constraint's squares are written as they are, so the same coefficient
  // there is written and reads back.
  Model bounded(std::string("m"), Sense::Min, reals);
  Expression lhs = linear(reals, {{r, 1.0}});
  // The same 1.7e308 in a constraint is written undoubled, so it reads back exactly.
  lhs.add_quadratic(r, r, 1.7e308);
  bounded.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, "c", 1.0));
  const Model bounded_back = mps_read_model(mps_write_model(bounded));
  const Expression& back_lhs = bounded_back.constraints().get("c").lhs();
  EXPECT_EQ(back_lhs.get_quadratic(0, 0), 1.7e308);
  EXPECT_EQ(back_lhs.get_linear(0), 1.0);
}

}  // namespace
}  // namespace qvm
