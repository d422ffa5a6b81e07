// The backward registry and the backward walk over a record.
#include <gtest/gtest.h>

#include "model_test_util.hpp"
#include "transform/backward_registry.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {
namespace {

using model_test::expect_error;

PassEntry transform(std::string id) {
  return PassEntry{PassEntry::Transform{id, "name-of-" + id, ErasedArtifact{id, {}}}};
}
PassEntry composite(std::string id) {
  return PassEntry{PassEntry::Composite{id, "name-of-" + id, ErasedArtifact{id, {}}}};
}
PassEntry pipeline(std::vector<PassEntry> entries) {
  return PassEntry{PassEntry::Pipeline{"p", TransformationRecord{std::move(entries)}}};
}
PassEntry control_flow(std::vector<PassEntry> entries) {
  return PassEntry{PassEntry::ControlFlow{"cf", "cf-then", TransformationRecord{std::move(entries)}}};
}

// A solution of two samples that an evaluation has filled in full.
Solution evaluated_solution() {
  Solution s;
  s.set_counts({1, 2});
  const std::vector<double> x = {0, 1};
  s.add_binary_column("x", x, std::nullopt);
  s.set_raw_energies(std::vector<double>{-1.0, -2.0});
  s.set_obj_values(std::vector<double>{3.0, 4.0});
  s.set_feasible(Solution::FlagVec{true, false});
  s.set_constraint_flags("c", {true, false});
  s.set_variable_bound_flags("x", {true, true});
  return s;
}

void expect_reset(const Solution& s, const std::optional<std::vector<double>>& raw) {
  EXPECT_EQ(s.raw_energies(), raw);
  EXPECT_FALSE(s.obj_values().has_value());
  EXPECT_FALSE(s.feasible().has_value());
  EXPECT_TRUE(s.constraints().empty());
  EXPECT_TRUE(s.variable_bounds().empty());
}

// Steps that log their pass id, under ids unique to this file.
std::vector<std::string>& order_log() {
  static std::vector<std::string> log;
  return log;
}
void register_logging_step(const std::string& id) {
  BackwardRegistry::insert(id, [id](const ErasedArtifact& artifact, Solution s) {
    EXPECT_EQ(artifact.type_tag, id);
    order_log().push_back(id);
    return s;
  });
}

TEST(BackwardWalk, WalkStartResetsWhatDescribesTheTransformedModel) {
  // Analysis and meta-analysis entries change nothing.
  const std::vector<TransformationRecord> records = {
      {},
      {{PassEntry{PassEntry::Analysis{"a"}}, PassEntry{PassEntry::MetaAnalysis{"m"}}}},
  };
  for (const auto& record : records) {
    const Solution out = BackwardRegistry::backward(record, evaluated_solution());
    expect_reset(out, std::vector<double>{3.0, 4.0});
    EXPECT_EQ(out.counts(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(out.column_names(), std::vector<std::string>{"x"});
  }
}

TEST(BackwardWalk, RawEnergiesStayWithoutObjectiveValues) {
  Solution s = evaluated_solution();
  s.set_obj_values(std::nullopt);
  expect_reset(BackwardRegistry::backward({}, std::move(s)), std::vector<double>{-1.0, -2.0});
}

TEST(BackwardWalk, EntriesAreUndoneLastFirstAcrossNestedRecords) {
  for (const char* id : {"test-bw::a", "test-bw::b", "test-bw::c", "test-bw::d", "test-bw::e"})
    register_logging_step(id);
  order_log().clear();
  const TransformationRecord record{{
      pipeline({transform("test-bw::a"), transform("test-bw::b")}),
      PassEntry{PassEntry::Analysis{"skipped"}},
      control_flow({composite("test-bw::c"), pipeline({transform("test-bw::d")})}),
      transform("test-bw::e"),
  }};
  BackwardRegistry::backward(record, evaluated_solution());
  EXPECT_EQ(order_log(),
            (std::vector<std::string>{"test-bw::e", "test-bw::d", "test-bw::c", "test-bw::b", "test-bw::a"}));
}

TEST(BackwardWalk, EveryNestedWalkResetsAgain) {
  // The outer step leaves objective values and flags; the nested walk that
  // follows starts by resetting them before its own step sees the solution.
  BackwardRegistry::insert("test-bw::evaluates", [](const ErasedArtifact&, Solution s) {
    s.set_obj_values(std::vector<double>{7.0, 8.0});
    s.set_feasible(Solution::FlagVec{false, false});
    s.set_constraint_flags("d", {false, false});
    return s;
  });
  BackwardRegistry::insert("test-bw::inspects", [](const ErasedArtifact&, Solution s) {
    expect_reset(s, std::vector<double>{7.0, 8.0});
    return s;
  });
  const TransformationRecord record{
      {pipeline({transform("test-bw::inspects")}), transform("test-bw::evaluates")}};
  expect_reset(BackwardRegistry::backward(record, evaluated_solution()), std::vector<double>{7.0, 8.0});
}

TEST(BackwardWalk, UnregisteredIdFailsTheWalk) {
  const TransformationRecord record{{pipeline({transform("quorvelmodel::specs")})}};
  expect_error([&] { BackwardRegistry::backward(record, evaluated_solution()); }, ErrorKind::Compilation,
               "compilation error: unregistered pass for backwards 'quorvelmodel::specs'");
}

TEST(BackwardWalk, FirstFailingStepEndsTheWalk) {
  register_logging_step("test-bw::first");
  BackwardRegistry::insert("test-bw::fails", [](const ErasedArtifact& artifact, Solution s) {
    expect_artifact_tag(artifact, "x");
    return s;
  });
  order_log().clear();
  const TransformationRecord record{{transform("test-bw::first"), transform("test-bw::fails")}};
  expect_error([&] { BackwardRegistry::backward(record, evaluated_solution()); }, ErrorKind::Compilation,
               "compilation error: artifact type mismatch: expected 'x', found 'test-bw::fails'");
  EXPECT_TRUE(order_log().empty());
}

TEST(BackwardRegistryTest, InsertReplaces) {
  BackwardRegistry::insert("test-bw::replaced", [](const ErasedArtifact&, Solution s) {
    s.set_sense(Sense::Max);
    return s;
  });
  BackwardRegistry::insert("test-bw::replaced", [](const ErasedArtifact&, Solution s) { return s; });
  EXPECT_TRUE(BackwardRegistry::contains("test-bw::replaced"));
  EXPECT_FALSE(BackwardRegistry::contains("test-bw::never-registered"));
  const Solution out = BackwardRegistry::backward({{transform("test-bw::replaced")}}, Solution());
  EXPECT_EQ(out.sense(), Sense::Min);
}

TEST(BackwardRegistryTest, AStepMayWalkAnotherRecordAndRegister) {
  register_logging_step("test-bw::inner");
  BackwardRegistry::insert("test-bw::outer", [](const ErasedArtifact&, Solution s) {
    BackwardRegistry::insert("test-bw::late", [](const ErasedArtifact&, Solution t) { return t; });
    return BackwardRegistry::backward({{transform("test-bw::inner"), transform("test-bw::late")}},
                                      std::move(s));
  });
  order_log().clear();
  BackwardRegistry::backward({{transform("test-bw::outer")}}, evaluated_solution());
  EXPECT_EQ(order_log(), std::vector<std::string>{"test-bw::inner"});
}

}  // namespace
}  // namespace qvm
