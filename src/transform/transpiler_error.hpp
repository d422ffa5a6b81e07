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
  using Value = std::variant<MissingAnalysisPass, RequirementNotSatisfied, UnregisteredBackwardPass,
                             ArtifactTypeMismatch>;

  static TranspilerError missing_analysis_pass(std::string key);
  static TranspilerError requirement_not_satisfied(std::string pass_name, std::string required);
  static TranspilerError unregistered_backward_pass(std::string pass_id);
  static TranspilerError artifact_type_mismatch(std::string expected, std::string found);

  const Value& value() const noexcept { return value_; }

  // "missing analysis pass '{}'", "pass '{}' requires '{}' to be satisfied
  // first", "unregistered pass for backwards '{}'", "artifact type mismatch:
  // expected '{}', found '{}'".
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
