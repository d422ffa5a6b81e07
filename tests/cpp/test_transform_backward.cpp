// The backward registry and the backward walk over a record. Each test
// works on a registry of its own; the process's registry is only read.
#include <gtest/gtest.h>

#include "core/solution.hpp"
#include "model_test_util.hpp"
#include "transform/backward_registry.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {
namespace {

using model_test::expect_error;

// Builds a transform entry whose artifact tag equals its id, so a step added by
// insert_logging_step finds the tag it expects.
PassEntry transform(std::string id) {
  return PassEntry{PassEntry::Transform{id, "name-of-" + id, ErasedArtifact{id, {}}}};
}
PassEntry composite(std::string id) {
  return PassEntry{PassEntry::Composite{id, "name-of-" + id, ErasedArtifact{id, {}}}};
}
// Wraps entries in a nested record, which the walk enters and undoes last first like the outer
// one.
PassEntry pipeline(std::vector<PassEntry> entries) {
  return PassEntry{PassEntry::Pipeline{"p", TransformationRecord{std::move(entries)}}};
}
// Like pipeline, but as a control-flow entry carrying the branch name "cf-then".
PassEntry control_flow(std::vector<PassEntry> entries) {
  return PassEntry{PassEntry::ControlFlow{"cf", "cf-then", TransformationRecord{std::move(entries)}}};
}

// A solution of two samples that an evaluation has filled in full.
Solution evaluated_solution() {
  Solution s;
  s.set_counts({1, 2});
  const std::vector<double> x = {0, 1};
  s.add_binary_column("x", x, std::nullopt);
  // Raw energies differ from the objective values {3, 4}, so expect_reset can tell which of the
  // two a walk kept as raw energies.
  s.set_raw_energies(std::vector<double>{-1.0, -2.0});
  s.set_obj_values(std::vector<double>{3.0, 4.0});
  s.set_feasible(Solution::FlagVec{true, false});
  s.set_constraint_flags("c", {true, false});
  s.set_variable_bound_flags("x", {true, true});
  return s;
}

// Checks the state a walk start leaves: raw energies set to `raw`, and objective values,
// feasibility, constraint flags and bound flags all cleared.
void expect_reset(const Solution& s, const std::optional<std::vector<double>>& raw) {
  EXPECT_EQ(s.raw_energies(), raw);
  EXPECT_FALSE(s.obj_values().has_value());
  EXPECT_FALSE(s.feasible().has_value());
  EXPECT_TRUE(s.constraints().empty());
  EXPECT_TRUE(s.variable_bounds().empty());
}

// Inserts a step that logs its pass id.
void insert_logging_step(BackwardRegistry& registry, std::vector<std::string>& log, const std::string& id) {
  // The step captures `log` by reference, so the log must outlive every walk of this registry; it
  // also checks that the artifact tag matches the id it was inserted under.
  registry.insert(id, [id, &log](const ErasedArtifact& artifact, Solution s) {
    EXPECT_EQ(artifact.type_tag(), id);
    log.push_back(id);
    return s;
  });
}

// Ids of the steps a registry holds from its creation; each test below can replace them in its own
// registry without touching the shared one.
constexpr const char* kBuiltinIds[] = {
    "quorvelmodel::binary-spin",
    "quorvelmodel::change-sense",
    "quorvelmodel::equality-constraints-to-quadratic-penalty",
    "quorvelmodel::ge-to-le-constraints",
    "quorvelmodel::integer-to-binary",
    "quorvelmodel::le-to-eq-constraints",
    "quorvelmodel::reduce-inverted-binary",
};

TEST(BackwardRegistryTest, HoldsTheBuiltinStepsFromItsCreation) {
  const BackwardRegistry registry;
  for (const char* id : kBuiltinIds) EXPECT_TRUE(registry.contains(id)) << id;
  // The analyses leave no artifact, and the adapters of passes written in
  // Python are inserted by the module.
  for (const char* id :
       {"quorvelmodel::specs", "quorvelmodel::max-bias", "quorvelmodel::PyTransformationPassAdapter",
        "quorvelmodel::PyCompositePassAdapter"}) {
    EXPECT_FALSE(registry.contains(id)) << id;
  }
  // The process's registry holds the same built-in steps; this test only reads it.
  for (const char* id : kBuiltinIds) EXPECT_TRUE(BackwardRegistry::shared().contains(id)) << id;
}

TEST(BackwardWalk, WalkStartResetsWhatDescribesTheTransformedModel) {
  const BackwardRegistry registry;
  // Analysis and meta-analysis entries change nothing.
  const std::vector<TransformationRecord> records = {
      {},
      {{PassEntry{PassEntry::Analysis{"a"}}, PassEntry{PassEntry::MetaAnalysis{"m"}}}},
  };
  for (const auto& record : records) {
    // With objective values present, the reset moves them into the raw energies ({3, 4} replaces
    // {-1, -2}), while counts and columns are kept.
    const Solution out = registry.backward(record, evaluated_solution());
    expect_reset(out, std::vector<double>{3.0, 4.0});
    EXPECT_EQ(out.counts(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(out.column_names(), std::vector<std::string>{"x"});
  }
}

TEST(BackwardWalk, RawEnergiesStayWithoutObjectiveValues) {
  Solution s = evaluated_solution();
  s.set_obj_values(std::nullopt);
  // With no objective values, the old raw energies {-1, -2} survive the reset.
  expect_reset(BackwardRegistry().backward({}, std::move(s)), std::vector<double>{-1.0, -2.0});
}

TEST(BackwardWalk, EntriesAreUndoneLastFirstAcrossNestedRecords) {
  BackwardRegistry registry;
  std::vector<std::string> log;
  for (const char* id : {"test-bw::a", "test-bw::b", "test-bw::c", "test-bw::d", "test-bw::e"})
    insert_logging_step(registry, log, id);
  // Traced last first: e, then the control-flow record (its pipeline d, then c), then the
  // analysis, skipped, then the first pipeline (b, then a).
  const TransformationRecord record{{
      pipeline({transform("test-bw::a"), transform("test-bw::b")}),
      PassEntry{PassEntry::Analysis{"skipped"}},
      control_flow({composite("test-bw::c"), pipeline({transform("test-bw::d")})}),
      transform("test-bw::e"),
  }};
  registry.backward(record, evaluated_solution());
  EXPECT_EQ(log,
            (std::vector<std::string>{"test-bw::e", "test-bw::d", "test-bw::c", "test-bw::b", "test-bw::a"}));
}

TEST(BackwardWalk, EveryNestedWalkResetsAgain) {
  // The outer step leaves objective values and flags; the nested walk that
  // follows starts by resetting them before its own step sees the solution.
  BackwardRegistry registry;
  // Runs first, as the last entry, and leaves objective values and flags for the nested walk to
  // reset.
  registry.insert("test-bw::evaluates", [](const ErasedArtifact&, Solution s) {
    s.set_obj_values(std::vector<double>{7.0, 8.0});
    s.set_feasible(Solution::FlagVec{false, false});
    s.set_constraint_flags("d", {false, false});
    return s;
  });
  // Sees the solution only after the nested walk's reset, so {7, 8} have become the raw energies
  // and the flags are gone.
  registry.insert("test-bw::inspects", [](const ErasedArtifact&, Solution s) {
    expect_reset(s, std::vector<double>{7.0, 8.0});
    return s;
  });
  const TransformationRecord record{
      {pipeline({transform("test-bw::inspects")}), transform("test-bw::evaluates")}};
  expect_reset(registry.backward(record, evaluated_solution()), std::vector<double>{7.0, 8.0});
}

TEST(BackwardWalk, UnregisteredIdFailsTheWalk) {
  // An id without a step fails the walk even when nested inside a pipeline.
  const TransformationRecord record{{pipeline({transform("quorvelmodel::specs")})}};
  expect_error([&] { BackwardRegistry().backward(record, evaluated_solution()); }, ErrorKind::Compilation,
               "compilation error: unregistered pass for backwards 'quorvelmodel::specs'");
}

TEST(BackwardWalk, FirstFailingStepEndsTheWalk) {
  BackwardRegistry registry;
  std::vector<std::string> log;
  insert_logging_step(registry, log, "test-bw::first");
  // expect_artifact_tag throws here because the tag is the id, not "x".
  registry.insert("test-bw::fails", [](const ErasedArtifact& artifact, Solution s) {
    expect_artifact_tag(artifact, "x");
    return s;
  });
  const TransformationRecord record{{transform("test-bw::first"), transform("test-bw::fails")}};
  expect_error([&] { registry.backward(record, evaluated_solution()); }, ErrorKind::Compilation,
               "compilation error: artifact type mismatch: expected 'x', found 'test-bw::fails'");
  // The walk goes last first, so the failing step runs before "test-bw::first", and its error
  // leaves that step unrun.
  EXPECT_TRUE(log.empty());
}

TEST(BackwardRegistryTest, InsertReplaces) {
  BackwardRegistry registry;
  registry.insert("test-bw::replaced", [](const ErasedArtifact&, Solution s) {
    s.set_sense(Sense::Max);
    return s;
  });
  // A second insert under the same id replaces the first step, so the sense stays at its default
  // Min below.
  registry.insert("test-bw::replaced", [](const ErasedArtifact&, Solution s) { return s; });
  EXPECT_TRUE(registry.contains("test-bw::replaced"));
  EXPECT_FALSE(registry.contains("test-bw::never-registered"));
  const Solution out = registry.backward({{transform("test-bw::replaced")}}, Solution());
  EXPECT_EQ(out.sense(), Sense::Min);
  // A built-in step is replaced the same way, in this registry only.
  registry.insert(std::string(kBinarySpinId), [](const ErasedArtifact&, Solution s) {
    s.set_sense(Sense::Max);
    return s;
  });
  const TransformationRecord spin{{PassEntry{
      PassEntry::Transform{std::string(kBinarySpinId), "binary-spin",
                           ErasedArtifact::of(std::string(kBinarySpinId), BinarySpinArtifact{})}}}};
  EXPECT_EQ(registry.backward(spin, Solution()).sense(), Sense::Max);
  // A fresh registry still has the built-in step, so the replacement stayed local to `registry`.
  EXPECT_EQ(BackwardRegistry().backward(spin, Solution()).sense(), Sense::Min);
}

TEST(BackwardRegistryTest, AStepMayWalkAnotherRecordAndRegister) {
  BackwardRegistry registry;
  std::vector<std::string> log;
  insert_logging_step(registry, log, "test-bw::inner");
  // A step may insert into and walk the registry it runs from; the step inserted here is found by
  // the inner walk.
  registry.insert("test-bw::outer", [&registry](const ErasedArtifact&, Solution s) {
    registry.insert("test-bw::late", [](const ErasedArtifact&, Solution t) { return t; });
    return registry.backward({{transform("test-bw::inner"), transform("test-bw::late")}}, std::move(s));
  });
  registry.backward({{transform("test-bw::outer")}}, evaluated_solution());
  // Only "test-bw::inner" logs, since the late step returns its solution without logging.
  EXPECT_EQ(log, std::vector<std::string>{"test-bw::inner"});
}

}  // namespace
}  // namespace qvm
