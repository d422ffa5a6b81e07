// The pass framework's own failures. They never travel as values of their
// own: each turns into its message at once and leaves the framework as a
// ModelError of kind Compilation ("compilation error: {}").
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "error/model_error.hpp"
#include "transform/record.hpp"

namespace qvm {

class TranspilerError {
 public:
  struct MissingAnalysisPass {
    std::string key;
  };
  struct RequirementNotSatisfied {
    std::string pass_name;
    std::string required;
  };
  struct UnregisteredBackwardPass {
    std::string pass_id;
  };
  struct ArtifactTypeMismatch {
    std::string expected;
    std::string found;
  };
  // A run of the pass would write records nested deeper than
  // kMaxRecordNesting.
  struct NestingTooDeep {
    std::string pass_name;
  };
  // A stored record names a module that the process has not imported.
  struct ModuleNotLoaded {
    std::string module;
  };
  using Value = std::variant<MissingAnalysisPass, RequirementNotSatisfied, UnregisteredBackwardPass,
                             ArtifactTypeMismatch, NestingTooDeep, ModuleNotLoaded>;

  static TranspilerError missing_analysis_pass(std::string key);
  static TranspilerError requirement_not_satisfied(std::string pass_name, std::string required);
  static TranspilerError unregistered_backward_pass(std::string pass_id);
  static TranspilerError artifact_type_mismatch(std::string expected, std::string found);
  static TranspilerError nesting_too_deep(std::string pass_name);
  static TranspilerError module_not_loaded(std::string module);

  const Value& value() const noexcept { return value_; }

  // "missing analysis pass '{}'", "pass '{}' requires '{}' to be satisfied
  // first", "unregistered pass for backwards '{}'", "artifact type mismatch:
  // expected '{}', found '{}'", "pass '{}' nests pass lists deeper than the
  // limit of 100 levels", "module '{}' named by the record is not loaded;
  // import it first".
  std::string into_message() const;
  // ModelError::Compilation carrying the message.
  ModelError into_model_error() const;

 private:
  explicit TranspilerError(Value value) : value_(std::move(value)) {}
  Value value_;
};

// Throws the ArtifactTypeMismatch error (as ModelError::Compilation) unless
// the artifact carries the expected type tag. Every backward step starts
// with this.
void expect_artifact_tag(const ErasedArtifact& artifact, std::string_view expected);

}  // namespace qvm
