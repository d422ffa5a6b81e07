/*
 * Pins the user-visible behaviour of ModelError: for each ErrorKind, the message built from zero,
 * one or two payload strings, what() returning the same text, and the exception class name the
 * kind maps to. It also checks that the per-kind info table ends with WithCause and lines up with
 * the enum. It checks that a payload count the kind does not accept throws InternalFault instead
 * of building an error. It checks that with_cause forwards message and class from the wrapped
 * error, and it checks the compact and pretty debug renderings with their escaping. A last case
 * covers the bounds check of checked_at.
 */
#include <gtest/gtest.h>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// One table row: an error built up front, its expected message and its expected exception class
// name. The errors are constructed while the array initializes, so a kind that rejected its
// payload would throw before any check runs.
struct MessageCase {
  ModelError error;
  const char* message;
  const char* exception_class;
};

TEST(ModelError, MessagesAndClasses) {
  using K = ErrorKind;
  // Empty payloads are included on purpose: VariableExists and Internal still add their prefix,
  // and Internal keeps its quotes around the empty text. VariableNames uses its payload as the
  // whole message, so an empty payload gives an empty message. Two-payload pass kinds quote the
  // first payload and put the second after the colon, and the quote inside p'q is not escaped.
  const MessageCase cases[] = {
      {ModelError(K::DifferentEnvironments), "different environments encountered", "PyDifferentEnvsError"},
      {ModelError(K::VariableExists, "x"), "variable exists: x", "PyVariableExistsError"},
      {ModelError(K::VariableExists, ""), "variable exists: ", "PyVariableExistsError"},
      {ModelError(K::VariableNotExisting, "7"), "variable does not exist: 7", "PyVariableNotExistingError"},
      {ModelError(K::VariableNameInvalid, "1x", "must start with an alphabetic character."),
       "variable name '1x' invalid: must start with an alphabetic character.", "PyVariableNamesError"},
      {ModelError(K::ConstraintNameInvalid, "a"), "constraint name invalid: a", "PyIllegalConstraintNameError"},
      {ModelError(K::InvalidBounds, "b"), "invalid bounds: b", "PyVariableCreationError"},
      {ModelError(K::InvalidInversion, "c"), "invalid inversion: c", "PyUnsupportedOperationError"},
      {ModelError(K::Compression, "d"), "compression failed: d", "PyCompressionError"},
      {ModelError(K::Decoding, "e"), "decoding failed: e", "PyDecodeError"},
      {ModelError(K::Formatter, "f"), "formatting failed: f", "PyQuorvelModelError"},
      {ModelError(K::UnsupportedOperation, "not"), "unsupported operation: not", "PyUnsupportedOperationError"},
      {ModelError(K::Internal, ""), "internal QuorvelModel error: ''", "PyQuorvelModelError"},
      {ModelError(K::Internal, "it's"), "internal QuorvelModel error: 'it's'", "PyQuorvelModelError"},
      {ModelError(K::Dtype, "g"), "invalid data type: g", "PySampleColCreationError"},
      {ModelError(K::Computation, "h"), "error during computation: h", "PyComputationError"},
      {ModelError(K::NoConstraintForKey, "k"), "no constraint for key: k", "PyNoConstraintForKeyError"},
      {ModelError(K::DuplicateConstraintName, "c1"), "duplicate constraint name: c1",
       "PyDuplicateConstraintNameError"},
      {ModelError(K::ModelNotQuadratic), "the model is not linear or quadratic", "PyModelNotQuadraticError"},
      {ModelError(K::ModelNotUnconstrained), "the model is not unconstrained", "PyModelNotUnconstrainedError"},
      {ModelError(K::ModelSenseNotMinimize), "the model's sense is not Minimize", "PyModelSenseNotMinimizeError"},
      {ModelError(K::Vtype, "Spin"), "unexpected Vtype: Spin", "PyModelVtypeError"},
      {ModelError(K::Translation, "t"), "translation error: t", "PyTranslationError"},
      {ModelError(K::IndexOutOfBounds, "3"), "index out of bounds: 3", "IndexError"},
      {ModelError(K::Evaluation, "ev"), "error in evaluation: ev", "PyEvaluationError"},
      {ModelError(K::SampleIncorrectLength, "l"), "sample incorrect length: l", "PySampleIncorrectLengthError"},
      {ModelError(K::SampleUnexpectedVariable, "y"), "sample contains unexpected variable: y",
       "PySampleUnexpectedVariableError"},
      {ModelError(K::SampleIncompatibleVtype), "sample contains incompatible variable assignments",
       "PySampleIncompatibleVtypeError"},
      {ModelError(K::VariableNames, ""), "", "PyVariableNamesError"},
      {ModelError(K::VariableNames, "bad names"), "bad names", "PyVariableNamesError"},
      {ModelError(K::TransformationPass, "p'q", "boom"), "error in Transformation pass 'p'q': boom",
       "PyTransformationPassError"},
      {ModelError(K::AnalysisPass, "a", "b"), "error in Analysis pass 'a': b", "PyAnalysisPassError"},
      {ModelError(K::IfElsePass, "x"), "error in IfElse pass: x", "PyIfElsePassError"},
      {ModelError(K::MetaAnalysisPass, "m", "n"), "error in MetaAnalysis pass 'm': n", "PyMetaAnalysisPassError"},
      {ModelError(K::Compilation, "c"), "compilation error: c", "PyCompilationError"},
      {ModelError(K::RandomSampling, "r"), "random sampling failed due to: r", "PyRandomSamplingError"},
      {ModelError(K::InvalidTolerance, "tol"), "invalid tolerance: tol", "PyInvalidToleranceError"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // EXPECT_STREQ compares the C string from what() by content, so what() must expose exactly the
    // text message() returns.
    EXPECT_STREQ(c.error.what(), c.message);
    // The streamed message names the failing row, since an expected class name alone is shared by
    // several kinds.
    EXPECT_EQ(c.error.exception_class(), c.exception_class) << c.message;
  }
}

TEST(ModelError, EveryKindHasItsTagInOrder) {
  // WithCause must be the last kind: its value equals kErrorKindCount - 1, so a kind added after
  // it would fail here.
  EXPECT_EQ(static_cast<int>(ErrorKind::WithCause), kErrorKindCount - 1);
  // Looking up two kinds by variant name catches an info table whose entries are out of step with
  // the enum.
  EXPECT_EQ(error_kind_info(ErrorKind::InvalidTolerance).variant, "InvalidTolerance");
  EXPECT_EQ(error_kind_info(ErrorKind::DifferentEnvironments).variant, "DifferentEnvironments");
}

TEST(ModelError, WrongPayloadShapeIsAnInternalFault) {
  // Each kind fixes how many payload strings it takes. VariableExists needs exactly one and
  // DifferentEnvironments none, and giving too few or too many throws from the constructor.
  EXPECT_THROW(ModelError(ErrorKind::VariableExists), InternalFault);
  EXPECT_THROW(ModelError(ErrorKind::DifferentEnvironments, "x"), InternalFault);
  EXPECT_THROW(ModelError(ErrorKind::VariableExists, "a", "b"), InternalFault);
}

// A CapturedCause whose debug text is fixed and ignores both arguments, so the expected wrapper
// output below can be written out literally.
class FakeCause : public CapturedCause {
 public:
  std::string debug_text(bool, int) const override { return "PyErr { type: ValueError }"; }
};

TEST(ModelError, WithCauseTakesInnerMessageAndClass) {
  auto e = ModelError::with_cause(ModelError(ErrorKind::Internal, "boom"), std::make_shared<FakeCause>());
  // with_cause keeps the inner error's message and class, so callers see the inner kind. Only the
  // debug text shows the wrapper, with the cause placed inside PyErrW { err: ... }.
  EXPECT_EQ(e.message(), "internal QuorvelModel error: 'boom'");
  EXPECT_EQ(e.exception_class(), "PyQuorvelModelError");
  EXPECT_EQ(e.debug_text(), "WithCause(Internal(\"boom\"), PyErrW { err: PyErr { type: ValueError } })");
  // Pretty mode indents four spaces per level and adds a trailing comma after every field. The
  // cause's own text is still inserted on one line as returned.
  EXPECT_EQ(e.debug_text(true),
            "WithCause(\n    Internal(\n        \"boom\",\n    ),\n    PyErrW {\n        err: PyErr { type: "
            "ValueError },\n    },\n)");
}

TEST(ModelError, DebugTexts) {
  const std::pair<ModelError, const char*> cases[] = {
      {ModelError(ErrorKind::ModelNotQuadratic), "ModelNotQuadratic"},
      {ModelError(ErrorKind::VariableExists, "say \"hi\""), R"(VariableExists("say \"hi\""))"},
      {ModelError(ErrorKind::Decoding, "a\\b\t\r\n"), R"(Decoding("a\\b\t\r\n"))"},
      {ModelError(ErrorKind::Decoding, std::string("a\0b", 3)), R"(Decoding("a\0b"))"},
      {ModelError(ErrorKind::Decoding, "\x01\xc3\xa9\xcc\x81"), R"(Decoding("\u{1}é\u{301}"))"},
      {ModelError(ErrorKind::AnalysisPass, "p", "d"), R"(AnalysisPass("p", "d"))"},
  };
  // Kinds without payload print a bare name, and two payloads print as a tuple.
  for (const auto& [error, debug] : cases) EXPECT_EQ(error.debug_text(), debug);
  // In pretty mode each tuple element gets its own indented line with a trailing comma.
  EXPECT_EQ(ModelError(ErrorKind::AnalysisPass, "p", "d").debug_text(true),
            "AnalysisPass(\n    \"p\",\n    \"d\",\n)");
}

TEST(InternalFault, CheckedAtRefusesOutOfRange) {
  std::vector<int> v{1, 2};
  EXPECT_EQ(checked_at(v, 1), 2);
  // Index 2 is the first invalid index of a two-element vector, and checked_at reports it as
  // InternalFault instead of reading past the end.
  EXPECT_THROW(checked_at(v, 2), InternalFault);
}

}  // namespace
}  // namespace qvm
