/*
 * Builds the pass framework's errors and their texts. Each factory moves its strings into one
 * alternative of the variant. into_message picks that alternative's text in one visit.
 * into_model_error wraps the text as a Compilation ModelError to be thrown. expect_artifact_tag is
 * the only function here that throws, and it throws through that same path.
 */
#include "transform/transpiler_error.hpp"

#include <utility>

#include "util/overloaded.hpp"

namespace qvm {

namespace {

// Wraps text in single quotes, the form every message uses for names: quoted("h1") gives 'h1'.
// Reserving the two quote characters up front lets the three appends fit in one allocation.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

}  // namespace

TranspilerError TranspilerError::missing_analysis_pass(std::string key) {
  return TranspilerError(MissingAnalysisPass{std::move(key)});
}

TranspilerError TranspilerError::requirement_not_satisfied(std::string pass_name, std::string required) {
  return TranspilerError(RequirementNotSatisfied{std::move(pass_name), std::move(required)});
}

TranspilerError TranspilerError::unregistered_backward_pass(std::string pass_id) {
  return TranspilerError(UnregisteredBackwardPass{std::move(pass_id)});
}

TranspilerError TranspilerError::artifact_type_mismatch(std::string expected, std::string found) {
  return TranspilerError(ArtifactTypeMismatch{std::move(expected), std::move(found)});
}

TranspilerError TranspilerError::nesting_too_deep(std::string pass_name) {
  return TranspilerError(NestingTooDeep{std::move(pass_name)});
}

TranspilerError TranspilerError::module_not_loaded(std::string module) {
  return TranspilerError(ModuleNotLoaded{std::move(module)});
}

std::string TranspilerError::into_message() const {
  // std::visit needs every handler to return one type. Each lambda returns std::string, because a
  // literal plus the std::string from quoted() is a std::string. A new alternative added to Value
  // without a handler here matches no overload and does not compile.
  return std::visit(Overloaded{
                        [](const MissingAnalysisPass& e) { return "missing analysis pass " + quoted(e.key); },
                        [](const RequirementNotSatisfied& e) {
                          return "pass " + quoted(e.pass_name) + " requires " + quoted(e.required) +
                                 " to be satisfied first";
                        },
                        [](const UnregisteredBackwardPass& e) {
                          return "unregistered pass for backwards " + quoted(e.pass_id);
                        },
                        [](const ArtifactTypeMismatch& e) {
                          return "artifact type mismatch: expected " + quoted(e.expected) + ", found " +
                                 quoted(e.found);
                        },
                        [](const NestingTooDeep& e) {
                          return "pass " + quoted(e.pass_name) + " nests pass lists deeper than the limit of " +
                                 std::to_string(kMaxRecordNesting) + " levels";
                        },
                        [](const ModuleNotLoaded& e) {
                          return "module " + quoted(e.module) + " named by the record is not loaded; import it first";
                        },
                    },
                    value_);
}

ModelError TranspilerError::into_model_error() const {
  return ModelError(ErrorKind::Compilation, into_message());
}

void expect_artifact_tag(const ErasedArtifact& artifact, std::string_view expected) {
  // A matching tag returns at once. Otherwise the message names the expected tag first and the
  // artifact's own tag second.
  if (artifact.type_tag() == expected) return;
  throw TranspilerError::artifact_type_mismatch(std::string(expected), artifact.type_tag())
      .into_model_error();
}

}  // namespace qvm
