// The if-else control-flow pass: its plan, its declared lists and its tree.
#include <gtest/gtest.h>

#include "model_test_util.hpp"
#include "transform/if_else_pass.hpp"
#include "transform/pass_manager.hpp"
#include "transform_test_util.hpp"
#include "util/text_case_width.hpp"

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

IfElsePass make_if_else(std::string name, bool answer, PassList then, PassList otherwise) {
  return IfElsePass(std::move(name), std::make_shared<FixedCondition>(answer), std::move(then),
                    std::move(otherwise));
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(IfElsePlan, ChoosesTheBranchAndSharesItsPasses) {
  const PassListElement t = transformation("t");
  const PassListElement a = analysis("a");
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
  const TransformationRecord record = PassManager::run_steps(model, PassList{PassListElement(pass)}, context);
  ASSERT_EQ(record.entries.size(), 1u);
  const auto& entry = std::get<PassEntry::ControlFlow>(record.entries[0].value);
  EXPECT_EQ(entry.pass_name, "guard");
  EXPECT_EQ(entry.name, "guard-else");
  ASSERT_EQ(entry.record.entries.size(), 1u);
  EXPECT_EQ(std::get<PassEntry::Analysis>(entry.record.entries[0].value).pass_name, "a");
}

TEST(IfElsePlan, FailingConditionEndsTheRun) {
  const auto pass = std::make_shared<IfElsePass>("guard", std::make_shared<FailingCondition>(),
                                                 PassList{transformation("t")}, PassList{});
  Model model = Model::create_in_fresh_environment("m");
  PassContext context;
  expect_error([&] { PassManager::run_steps(model, PassList{PassListElement(pass)}, context); },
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

// Passes built without a name are numbered in the order they are built; a
// named pass, and one refused for its nesting, take no number.
TEST(IfElseCreate, UnnamedPassesTakeTheNextDefaultName) {
  const auto condition = std::make_shared<FixedCondition>(true);
  const std::string first(IfElsePass::create(std::nullopt, condition, {}, {})->name());
  ASSERT_EQ(first.rfind("if-else-", 0), 0u);
  const std::uint64_t number = std::stoull(first.substr(8));
  EXPECT_EQ(IfElsePass::create(std::string("named"), condition, {}, {})->name(), "named");
  PassListElement deepest = transformation("t");
  while (deepest.nesting() < kMaxRecordNesting)
    deepest = PassListElement(IfElsePass::create(std::string("g"), condition, {deepest}, {}));
  expect_error([&] { IfElsePass::create(std::nullopt, condition, {deepest}, {}); }, ErrorKind::Compilation,
               "compilation error: pass 'if-else-" + std::to_string(number + 1) +
                   "' nests pass lists deeper than the limit of 100 levels");
  EXPECT_EQ(IfElsePass::create(std::nullopt, condition, {transformation("t")}, {})->name(),
            "if-else-" + std::to_string(number + 1));
}

TEST(IfElseRender, BothBranchesEmpty) {
  EXPECT_EQ(make_if_else("guard", true, {}, {}).render(), "❔ guard (empty)");
}

TEST(IfElseRender, TwoColumns) {
  const IfElsePass pass =
      make_if_else("guard", true, {transformation("binary-spin")}, {analysis("max-bias"), analysis("specs")});
  // W is the display width of "⚙️ binary-spin" (14 columns, 18 bytes). The
  // marks themselves are padded: the check mark (1 column) to W - 1, the
  // cross mark (2 columns) to W.
  const std::string want = "❔ guard " + repeat("─", 14 + 6 - 5) + "┐\n" +  //
                           "   └ ✔" + std::string(12, ' ') + "     ❌" + std::string(12, ' ') + "\n" +
                           "        ├ ⚙️ binary-spin" + "  ├ 🔎 max-bias\n" +  //
                           "        └ " + std::string(14, ' ') + "  └ 🔎 specs";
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
  // W = 4 (columns of "⚙️ t"); the name is longer than W + 6, so no dashes.
  // Empty else lines get no connector but keep their separators.
  const std::string want =
      "❔ a-name-much-longer-than-the-tree ┐\n"
      "   └ ✔" +
      std::string(2, ' ') + "     ❌" + std::string(2, ' ') + "\n" + "        ├ ⚙️ t" + std::string(3, ' ') +
      "\n" + "        └ 🔎 a" + std::string(3, ' ');
  EXPECT_EQ(pass.render(), want);
}

// Each level wraps the tree below it in a then-branch. W counts what a
// nested tree shows (columns, not bytes; not the padding its lines end in),
// so every level adds the same columns and two lines: the widest line, the
// mark line (2 W + 9 columns), grows by 22 columns. (Measured in bytes and
// with the padding, the text grew about 3.3 times per level.)
TEST(IfElseRender, NestedTreesGrowLinearly) {
  PassListElement tree =
      PassListElement(std::make_shared<const IfElsePass>(make_if_else("g", true, {transformation("t")}, {})));
  std::size_t width = 0;
  std::size_t lines = 0;
  for (int level = 2; level <= 100; ++level) {
    tree = PassListElement(std::make_shared<const IfElsePass>(make_if_else("g", true, {tree}, {})));
    const std::string text = tree.render(0);
    std::size_t widest = 0;
    std::size_t count = 0;
    for (std::string_view rest = text; !rest.empty(); ++count) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      widest = std::max(widest, unicode::display_width(rest.substr(0, end)));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (level > 2) {
      EXPECT_EQ(widest, width + 22) << level;
      EXPECT_EQ(count, lines + 2) << level;
    }
    width = widest;
    lines = count;
  }
}

TEST(IfElseRender, ThenLinesLoseTheBlanksTheyEndIn) {
  // A pipeline's head ends in two blanks: W is 12, the columns of the head
  // without them, and every row keeps the else column aligned.
  const IfElsePass pass = make_if_else("guard", true, {pipeline("long-name", {transformation("t")})},
                                       {analysis("a"), analysis("b")});
  const std::string want = "❔ guard " + repeat("─", 12 + 6 - 5) + "┐\n" +  //
                           "   └ ✔" + std::string(10, ' ') + "     ❌" + std::string(10, ' ') + "\n" +
                           "        ├ 🛢️ long-name  ├ 🔎 a\n" +  //
                           "        └   ⚙️ t" + std::string(6, ' ') + "  └ 🔎 b";
  EXPECT_EQ(pass.render(), want);
}

TEST(IfElseRender, NestedInAPassList) {
  const auto pass = std::make_shared<IfElsePass>(make_if_else("g", true, {}, {}));
  // Only the first line of a display text is indented.
  EXPECT_EQ(render_steps(PassList{transformation("t"), PassListElement(pass)}, 2), "  ⚙️ t\n  ❔ g (empty)");
}

}  // namespace
}  // namespace qvm
