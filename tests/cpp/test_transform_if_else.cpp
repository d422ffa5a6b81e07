// The if-else control-flow pass: its plan, its declared lists and its tree.
#include <gtest/gtest.h>

#include "model_test_util.hpp"
#include "transform/if_else_pass.hpp"
#include "transform/pass_manager.hpp"
#include "transform_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;
using namespace transform_test;

class FailingCondition final : public IfElseCondition {
 public:
  bool evaluate(const Model&, const PassContext&) const override {
    throw ModelError(ErrorKind::Computation, "no");
  }
};

IfElsePass make_if_else(std::string name, bool answer, std::vector<Pass> then, std::vector<Pass> otherwise) {
  return IfElsePass(std::move(name), std::make_shared<FixedCondition>(answer), std::move(then),
                    std::move(otherwise));
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(IfElsePlan, ChoosesTheBranchAndSharesItsPasses) {
  const Pass t = transformation("t");
  const Pass a = analysis("a");
  Model model = Model::create_in_fresh_environment("m");
  PassContext context;
  for (bool answer : {true, false}) {
    const IfElsePass pass = make_if_else("guard", answer, {t}, {a});
    const ControlFlowPlan plan = pass.plan(model, context);
    EXPECT_EQ(plan.name, answer ? "guard-then" : "guard-else");
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].object(), (answer ? t : a).object());
  }
}

TEST(IfElsePlan, RunRecordsTheChosenBranch) {
  const auto pass =
      std::make_shared<IfElsePass>(make_if_else("guard", false, {transformation("t")}, {analysis("a")}));
  Model model = Model::create_in_fresh_environment("m");
  PassContext context;
  const TransformationRecord record = PassManager::run_steps(model, std::vector<Pass>{Pass(pass)}, context);
  ASSERT_EQ(record.entries.size(), 1u);
  const auto& entry = std::get<PassEntry::ControlFlow>(record.entries[0].value);
  EXPECT_EQ(entry.pass_name, "guard");
  EXPECT_EQ(entry.name, "guard-else");
  ASSERT_EQ(entry.record.entries.size(), 1u);
  EXPECT_EQ(std::get<PassEntry::Analysis>(entry.record.entries[0].value).pass_name, "a");
}

TEST(IfElsePlan, FailingConditionEndsTheRun) {
  const auto pass = std::make_shared<IfElsePass>("guard", std::make_shared<FailingCondition>(),
                                                 std::vector<Pass>{transformation("t")}, std::vector<Pass>{});
  Model model = Model::create_in_fresh_environment("m");
  PassContext context;
  expect_error([&] { PassManager::run_steps(model, std::vector<Pass>{Pass(pass)}, context); },
               ErrorKind::Computation, "error during computation: no");
}

TEST(IfElsePlan, DeclaredListsAreUnionsOverBothBranches) {
  const IfElsePass pass =
      make_if_else("guard", true, {transformation("t", {"r2", "r1"}, {"i"}), analysis("a")},
                   {transformation("u", {"r1"}), composite("c", {}, {"j"})});
  auto list = [](std::span<const std::string> names) { return Names(names.begin(), names.end()); };
  EXPECT_EQ(list(pass.requirements()), (Names{"r1", "r2"}));
  EXPECT_EQ(list(pass.invalidates()), (Names{"i", "j"}));
  EXPECT_EQ(list(pass.provides()), (Names{"test::a", "test::c-result"}));
}

TEST(IfElseRender, BothBranchesEmpty) {
  EXPECT_EQ(make_if_else("guard", true, {}, {}).render(), "❔ guard (empty)");
}

TEST(IfElseRender, TwoColumns) {
  const IfElsePass pass =
      make_if_else("guard", true, {transformation("binary-spin")}, {analysis("max-bias"), analysis("specs")});
  // W is the byte length of "⚙️ binary-spin" (18); its display width is 14.
  const std::string want = "❔ guard " + repeat("─", 18 + 6 - 5) + "┐\n" +  //
                           "   └ ✔" + std::string(14, ' ') + "     ❌" + std::string(14, ' ') + "\n" +
                           "        ├ ⚙️ binary-spin    " + "  ├ 🔎 max-bias\n" +  //
                           "        └ " + std::string(18, ' ') + "  └ 🔎 specs";
  EXPECT_EQ(pass.render(), want);
  EXPECT_EQ(pass.display(), want);
}

TEST(IfElseRender, EmptyThenBranch) {
  const IfElsePass pass = make_if_else("guard", true, {}, {analysis("a"), analysis("b")});
  const std::string want =
      "❔ guard ─┐\n"
      "   └ ✔     ❌\n"
      "           ├ 🔎 a\n"
      "           └ 🔎 b";
  EXPECT_EQ(pass.render(), want);
}

TEST(IfElseRender, LongNameAndLongerThenBranch) {
  const IfElsePass pass =
      make_if_else("a-name-much-longer-than-the-tree", true, {transformation("t"), analysis("a")}, {});
  // W = 8 (bytes of "⚙️ t"; 4 columns); the name is longer than W + 6, so no
  // dashes. Empty else lines get no connector but keep their separators.
  const std::string want =
      "❔ a-name-much-longer-than-the-tree ┐\n"
      "   └ ✔" +
      std::string(4, ' ') + "     ❌" + std::string(4, ' ') + "\n" + "        ├ ⚙️ t" +
      std::string(4 + 3, ' ') + "\n" + "        └ 🔎 a" + std::string(4 + 3, ' ');
  EXPECT_EQ(pass.render(), want);
}

TEST(IfElseRender, NestedInAPassList) {
  const auto pass = std::make_shared<IfElsePass>(make_if_else("g", true, {}, {}));
  // Only the first line of a display text is indented.
  EXPECT_EQ(render_steps(std::vector<Pass>{transformation("t"), Pass(pass)}, 2),
            "  ⚙️ t\n  ❔ g (empty)");
}

}  // namespace
}  // namespace qvm
