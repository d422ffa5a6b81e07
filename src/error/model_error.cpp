/*
 * Implements ModelError. A fixed table gives each ErrorKind its variant name, payload shape,
 * message template and Python exception class. Each constructor checks that its payload fits the
 * kind's shape and renders the message once. Wrapping an error with a captured Python cause keeps
 * the inner error's message and exception class. The debug text is a struct-style dump with
 * quoted, escaped fields, in a one-line form or a multi-line form indented four spaces per level.
 */
#include "error/model_error.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

using enum PayloadShape;

// Indexed by the ErrorKind value, so the rows must stay in the enum's order; error_kind_info
// faults on an index past the end. WithCause has no template or class of its own.
constexpr std::array<ErrorKindInfo, kErrorKindCount> kInfo{{
    {"DifferentEnvironments", None, "different environments encountered", "PyDifferentEnvsError"},
    {"VariableExists", Detail, "variable exists: {}", "PyVariableExistsError"},
    {"VariableNotExisting", Detail, "variable does not exist: {}", "PyVariableNotExistingError"},
    {"VariableNameInvalid", NameAndDetail, "variable name '{}' invalid: {}", "PyVariableNamesError"},
    {"ConstraintNameInvalid", Detail, "constraint name invalid: {}", "PyIllegalConstraintNameError"},
    {"InvalidBounds", Detail, "invalid bounds: {}", "PyVariableCreationError"},
    {"InvalidInversion", Detail, "invalid inversion: {}", "PyUnsupportedOperationError"},
    {"Compression", Detail, "compression failed: {}", "PyCompressionError"},
    {"Decoding", Detail, "decoding failed: {}", "PyDecodeError"},
    {"Formatter", Detail, "formatting failed: {}", "PyQuorvelModelError"},
    {"UnsupportedOperation", Detail, "unsupported operation: {}", "PyUnsupportedOperationError"},
    {"Internal", Detail, "internal QuorvelModel error: '{}'", "PyQuorvelModelError"},
    {"Dtype", Detail, "invalid data type: {}", "PySampleColCreationError"},
    {"Computation", Detail, "error during computation: {}", "PyComputationError"},
    {"NoConstraintForKey", Detail, "no constraint for key: {}", "PyNoConstraintForKeyError"},
    {"DuplicateConstraintName", Detail, "duplicate constraint name: {}", "PyDuplicateConstraintNameError"},
    {"ModelNotQuadratic", None, "the model is not linear or quadratic", "PyModelNotQuadraticError"},
    {"ModelNotUnconstrained", None, "the model is not unconstrained", "PyModelNotUnconstrainedError"},
    {"ModelSenseNotMinimize", None, "the model's sense is not Minimize", "PyModelSenseNotMinimizeError"},
    {"Vtype", Detail, "unexpected Vtype: {}", "PyModelVtypeError"},
    {"Translation", Detail, "translation error: {}", "PyTranslationError"},
    {"IndexOutOfBounds", Detail, "index out of bounds: {}", "IndexError"},
    {"Evaluation", Detail, "error in evaluation: {}", "PyEvaluationError"},
    {"SampleIncorrectLength", Detail, "sample incorrect length: {}", "PySampleIncorrectLengthError"},
    {"SampleUnexpectedVariable", Detail, "sample contains unexpected variable: {}",
     "PySampleUnexpectedVariableError"},
    {"SampleIncompatibleVtype", None, "sample contains incompatible variable assignments",
     "PySampleIncompatibleVtypeError"},
    {"VariableNames", Detail, "{}", "PyVariableNamesError"},
    {"TransformationPass", NameAndDetail, "error in Transformation pass '{}': {}", "PyTransformationPassError"},
    {"AnalysisPass", NameAndDetail, "error in Analysis pass '{}': {}", "PyAnalysisPassError"},
    {"IfElsePass", Detail, "error in IfElse pass: {}", "PyIfElsePassError"},
    {"MetaAnalysisPass", NameAndDetail, "error in MetaAnalysis pass '{}': {}", "PyMetaAnalysisPassError"},
    {"Compilation", Detail, "compilation error: {}", "PyCompilationError"},
    {"RandomSampling", Detail, "random sampling failed due to: {}", "PyRandomSamplingError"},
    {"InvalidTolerance", Detail, "invalid tolerance: {}", "PyInvalidToleranceError"},
    {"WithCause", Cause, "", ""},
}};

// Replaces each "{}" of the template by the next text.
std::string fill_template(std::string_view tmpl, const std::string& a, const std::string& b) {
  std::string out;
  out.reserve(tmpl.size() + a.size() + b.size());
  // The first "{}" takes a and any later one b: "variable name '{}' invalid: {}" with a = "x" and
  // b = "bad" gives "variable name 'x' invalid: bad". A "{" not followed by "}" is copied
  // unchanged.
  int used = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out += used++ == 0 ? a : b;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

bool needs_unicode_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return false;
  }
}

void newline_indent(std::string& out, int indent) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent), ' ');
}

}  // namespace

const ErrorKindInfo& error_kind_info(ErrorKind kind) {
  return checked_at(kInfo, static_cast<std::size_t>(kind));
}

ModelError::ModelError(ErrorKind kind) : kind_(kind) {
  // A kind whose shape differs from the constructor used is an internal fault, so VariableExists,
  // for example, cannot be built without its text.
  if (error_kind_info(kind).shape != None) internal_fault("error variant needs a payload");
  message_ = render_message();
}

ModelError::ModelError(ErrorKind kind, std::string detail) : kind_(kind), first_(std::move(detail)) {
  if (error_kind_info(kind).shape != Detail) internal_fault("error variant takes one text");
  message_ = render_message();
}

ModelError::ModelError(ErrorKind kind, std::string name, std::string detail)
    : kind_(kind), first_(std::move(name)), second_(std::move(detail)) {
  if (error_kind_info(kind).shape != NameAndDetail) internal_fault("error variant takes two texts");
  message_ = render_message();
}

ModelError ModelError::with_cause(ModelError inner, std::shared_ptr<CapturedCause> cause) {
  // The error is built through a None-shaped kind so that it passes the constructor check, then
  // retagged. It takes the inner message so that what() reads the same as the unwrapped error.
  ModelError e(ErrorKind::DifferentEnvironments);
  e.kind_ = ErrorKind::WithCause;
  e.message_ = inner.message_;
  e.inner_ = std::make_shared<const ModelError>(std::move(inner));
  e.cause_ = std::move(cause);
  return e;
}

std::string ModelError::render_message() const {
  return fill_template(error_kind_info(kind_).message_template, first_, second_);
}

std::string_view ModelError::exception_class() const {
  // WithCause has an empty class in the table, so the inner error decides.
  if (kind_ == ErrorKind::WithCause) return inner_->exception_class();
  return error_kind_info(kind_).exception_class;
}

std::string ModelError::debug_text(bool alternate) const {
  std::string out;
  write_debug(out, alternate, 0);
  return out;
}

void ModelError::write_debug(std::string& out, bool alternate, int indent) const {
  const ErrorKindInfo& info = error_kind_info(kind_);
  out += info.variant;
  if (info.shape == None) return;
  out += '(';
  const int inner_indent = indent + 4;
  // In the compact form, fields are separated by ", ". In the alternate form, each field sits on
  // its own line at indent + 4 and ends with a comma, and the closing parenthesis returns to the
  // outer indent.
  auto field_start = [&](bool first_field) {
    if (alternate) {
      newline_indent(out, inner_indent);
    } else if (!first_field) {
      out += ", ";
    }
  };
  auto field_end = [&] {
    if (alternate) out += ',';
  };
  // A WithCause renders its inner error recursively one level deeper, then the cause wrapped as
  // PyErrW, or None when no cause was captured.
  if (info.shape == Cause) {
    field_start(true);
    inner_->write_debug(out, alternate, inner_indent);
    field_end();
    field_start(false);
    out += "PyErrW";
    if (alternate) {
      out += " {";
      newline_indent(out, inner_indent + 4);
      out += "err: ";
      out += cause_ ? cause_->debug_text(true, inner_indent + 4) : std::string("None");
      out += ',';
      newline_indent(out, inner_indent);
      out += '}';
    } else {
      out += " { err: ";
      out += cause_ ? cause_->debug_text(false, 0) : std::string("None");
      out += " }";
    }
    field_end();
  } else {
    field_start(true);
    out += debug_quote(first_);
    field_end();
    if (info.shape == NameAndDetail) {
      field_start(false);
      out += debug_quote(second_);
      field_end();
    }
  }
  if (alternate) newline_indent(out, indent);
  out += ')';
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // U8_NEXT moves i past one whole UTF-8 sequence; start keeps where that sequence began.
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0) c = 0xFFFD;  // invalid UTF-8 cannot arise from owned texts
    if (needs_unicode_escape(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      // Printable characters are copied as their original bytes from start to i, not re-encoded.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

[[noreturn]] void internal_fault(const std::string& message) { throw InternalFault(message); }

[[noreturn]] void unexpected_error(const ModelError& error) {
  // The fault text uses the debug form rather than the message, so the variant and its fields
  // show.
  internal_fault("unexpected error value: " + error.debug_text());
}

}  // namespace qvm
