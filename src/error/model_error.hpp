// The one failure value of the native core.
//
// Every fallible operation below the binding layer throws a ModelError; the
// binding layer turns it into the mapped Python exception at the call
// boundary. Violated invariants are not ModelErrors: they throw InternalFault
// (see internal_fault.hpp).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace qvm {

// Tags in their fixed order; the numbers are part of the interface.
enum class ErrorKind : std::uint8_t {
  DifferentEnvironments = 0,
  VariableExists,
  VariableNotExisting,
  VariableNameInvalid,
  ConstraintNameInvalid,
  InvalidBounds,
  InvalidInversion,
  Compression,
  Decoding,
  Formatter,
  UnsupportedOperation,
  Internal,
  Dtype,
  Computation,
  NoConstraintForKey,
  DuplicateConstraintName,
  ModelNotQuadratic,
  ModelNotUnconstrained,
  ModelSenseNotMinimize,
  Vtype,
  Translation,
  IndexOutOfBounds,
  Evaluation,
  SampleIncorrectLength,
  SampleUnexpectedVariable,
  SampleIncompatibleVtype,
  VariableNames,
  TransformationPass,
  AnalysisPass,
  IfElsePass,
  MetaAnalysisPass,
  Compilation,
  RandomSampling,
  InvalidTolerance,
  WithCause,
};

inline constexpr int kErrorKindCount = 35;

enum class PayloadShape : std::uint8_t { None, Detail, NameAndDetail, Cause };

// Static facts about one variant.
struct ErrorKindInfo {
  std::string_view variant;          // "VariableExists"
  PayloadShape shape;
  std::string_view message_template; // "variable exists: {}"
  std::string_view exception_class;  // "PyVariableExistsError", or "IndexError"
};

const ErrorKindInfo& error_kind_info(ErrorKind kind);

// A Python exception captured by the binding layer. The core never looks
// inside; it only asks for the debug form and drops the reference.
class CapturedCause {
 public:
  virtual ~CapturedCause() = default;
  virtual std::string debug_text(bool alternate, int indent) const = 0;
};

class ModelError : public std::exception {
 public:
  // Unit variants.
  explicit ModelError(ErrorKind kind);
  // Variants with one text.
  ModelError(ErrorKind kind, std::string detail);
  // Variants with a name (variable or pass) and a detail.
  ModelError(ErrorKind kind, std::string name, std::string detail);

  static ModelError with_cause(ModelError inner, std::shared_ptr<CapturedCause> cause);

  ErrorKind kind() const noexcept { return kind_; }
  // First text of the payload: the detail, or the name for two-text variants.
  const std::string& first() const noexcept { return first_; }
  // Second text of two-text variants (the detail).
  const std::string& second() const noexcept { return second_; }
  const ModelError* inner() const noexcept { return inner_.get(); }
  const std::shared_ptr<CapturedCause>& cause() const noexcept { return cause_; }

  // The message text: the template filled with the payload.
  const std::string& message() const noexcept { return message_; }
  // The debug text: variant name and quoted fields; `alternate` is the
  // multi-line form.
  std::string debug_text(bool alternate = false) const;

  // The exception class of this error; for WithCause the inner error's.
  std::string_view exception_class() const;

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  void write_debug(std::string& out, bool alternate, int indent) const;
  std::string render_message() const;

  ErrorKind kind_;
  std::string first_;
  std::string second_;
  std::shared_ptr<const ModelError> inner_;
  std::shared_ptr<CapturedCause> cause_;
  std::string message_;
};

// The quoted debug form of a text: double quotes, backslash escapes for
// \\ \" \t \r \n \0 and \u{..} for other non-printable characters and
// combining marks.
std::string debug_quote(std::string_view text);

}  // namespace qvm
