// The requirement check over declared lists and the framework's error texts.
#include <gtest/gtest.h>

#include "model_test_util.hpp"
#include "transform/pass_manager.hpp"
#include "transform/transpiler_error.hpp"
#include "transform_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;
using namespace transform_test;

const std::string kMinValue = "quorvelmodel::min-value-for-constraint";
const std::string kSpecs = "quorvelmodel::specs";

// A stand-in for a pass of the given name and id that declares a list.
PassListElement analysis_with_id(std::string name, std::string id) {
  struct Named final : AnalysisPass {
    std::string n, i;
    Named(std::string n_, std::string i_) : n(std::move(n_)), i(std::move(i_)) {}
    std::string_view name() const override { return n; }
    std::string_view id() const override { return i; }
    void step(const Model&, const PassContext&, PassContext&) const override {}
  };
  return PassListElement::make<Named>(std::move(name), std::move(id));
}

TEST(TranspilerError, Messages) {
  EXPECT_EQ(TranspilerError::missing_analysis_pass("k").into_message(), "missing analysis pass 'k'");
  EXPECT_EQ(TranspilerError::requirement_not_satisfied("p", "r").into_message(),
            "pass 'p' requires 'r' to be satisfied first");
  EXPECT_EQ(TranspilerError::unregistered_backward_pass("id").into_message(),
            "unregistered pass for backwards 'id'");
  EXPECT_EQ(TranspilerError::artifact_type_mismatch("a", "b").into_message(),
            "artifact type mismatch: expected 'a', found 'b'");
  EXPECT_EQ(TranspilerError::nesting_too_deep("p").into_message(),
            "pass 'p' nests pass lists deeper than the limit of 100 levels");
  EXPECT_EQ(TranspilerError::module_not_loaded("m").into_message(),
            "module 'm' named by the record is not loaded; import it first");
  const ModelError e = TranspilerError::missing_analysis_pass("k").into_model_error();
  EXPECT_EQ(e.kind(), ErrorKind::Compilation);
  EXPECT_EQ(e.message(), "compilation error: missing analysis pass 'k'");
  EXPECT_EQ(e.exception_class(), "PyCompilationError");
}

TEST(TranspilerError, ArtifactTagCheck) {
  EXPECT_NO_THROW(expect_artifact_tag(ErasedArtifact{"a", {}}, "a"));
  expect_error(
      [] {
        expect_artifact_tag(ErasedArtifact{"b", {}}, "a");
      },
      ErrorKind::Compilation, "compilation error: artifact type mismatch: expected 'a', found 'b'");
}

void check(const PassList& steps) {
  SatisfiedSet satisfied;
  PassManager::check_requirements(steps, satisfied);
}

TEST(RequirementCheck, PassingLists) {
  const PassListElement min_value = analysis_with_id("min-value-for-constraint", kMinValue);
  const PassListElement le_to_eq = transformation("le-to-eq-constraints", {kMinValue});
  const PassListElement change_sense = transformation("change-sense", {}, {kSpecs});
  const std::vector<PassList> lists = {
      {},
      {min_value, le_to_eq},
      {min_value, change_sense, le_to_eq},
      // analyses are met by short name as well as by id; transformations by name
      {analysis_with_id("specs", kSpecs), transformation("a", {"specs"}), transformation("b", {"a"})},
      // a requirement met inside an earlier pipeline, and one met before a pipeline
      {pipeline("p", {min_value}), le_to_eq},
      {min_value, pipeline("p", {le_to_eq})},
      // a transformation may invalidate what it requires
      {min_value, transformation("t", {kMinValue}, {kMinValue})},
      // a control-flow pass satisfies what it declares, whatever its plan
      {control_flow("cf", {}, {"x"}, {}), transformation("t", {"x"})},
      {meta("m"), transformation("t", {"test::m"})},
      {composite("c"), transformation("t", {"test::c-result", "c"})},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NO_THROW(check(lists[i]));
  }
}

TEST(RequirementCheck, FailingLists) {
  const PassListElement le_to_eq = transformation("le-to-eq-constraints", {kMinValue});
  struct Case {
    PassList steps;
    std::string pass_name, missing;
  };
  const std::vector<Case> cases = {
      {{le_to_eq}, "le-to-eq-constraints", kMinValue},
      // change-sense removed the name
      {{analysis_with_id("specs", kSpecs), transformation("change-sense", {}, {kSpecs}),
        transformation("p", {kSpecs})},
       "p",
       kSpecs},
      // a pass never meets its own requirement
      {{analysis("a", {"test::a"})}, "a", "test::a"},
      // the first missing name of the list is reported
      {{transformation("t", {"r1", "r2"})}, "t", "r1"},
      // control flow, composite and nested steps name themselves
      {{control_flow("cf", {"r"}, {}, {})}, "cf", "r"},
      {{composite("c", {"r"})}, "c", "r"},
      {{pipeline("p", {transformation("inner", {"r"})})}, "inner", "r"},
      // a control-flow pass's invalidations count
      {{analysis("a"), control_flow("cf", {}, {}, {"test::a"}), transformation("t", {"test::a"})},
       "t",
       "test::a"},
      // the steps of a plan do not reach the set
      {{control_flow("cf", {}, {}, {}, "x", {analysis("a")}), transformation("t", {"test::a"})},
       "t",
       "test::a"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expect_error([&] { check(cases[i].steps); }, ErrorKind::Compilation,
                 "compilation error: pass '" + cases[i].pass_name + "' requires '" + cases[i].missing +
                     "' to be satisfied first");
  }
}

TEST(RequirementCheck, SetRecordsWhatTheListAdds) {
  SatisfiedSet satisfied;
  PassManager::check_requirements({}, satisfied);
  EXPECT_TRUE(satisfied.empty());

  PassManager::check_requirements(
      PassList{transformation("t"), analysis("a"), meta("m"), control_flow("cf", {}, {"p1", "p2"}, {}),
               composite("c"), pipeline("pipe", {transformation("inner")})},
      satisfied);
  // Transformation: its name, not its id; pipelines add only their steps.
  EXPECT_EQ(satisfied, (SatisfiedSet{"t", "a", "test::a", "m", "test::m", "cf", "p1", "p2", "c",
                                     "test::c-result", "inner"}));
}

TEST(RequirementCheck, ChangesBeforeAFailureStay) {
  SatisfiedSet satisfied;
  EXPECT_THROW(
      PassManager::check_requirements(PassList{analysis("a"), transformation("t", {"missing"})}, satisfied),
      ModelError);
  EXPECT_TRUE(satisfied.contains("test::a"));
}

}  // namespace
}  // namespace qvm
