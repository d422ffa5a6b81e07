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
  // W is the byte length of "⚙️ binary-spin" (18 bytes, 14 columns); the
  // then-lines are padded to W columns. The marks themselves are padded: the
  // check mark (1 column) to W - 1, the cross mark (2 columns) to W.
  const std::string want = "❔ guard " + repeat("─", 18 + 6 - 5) + "┐\n" +  //
                           "   └ ✔" + std::string(16, ' ') + "     ❌" + std::string(16, ' ') + "\n" +
                           "        ├ ⚙️ binary-spin" + std::string(4, ' ') + "  ├ 🔎 max-bias\n" +  //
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
  // W = 8 (bytes of "⚙️ t"); the name is longer than W + 6, so no dashes.
  // Empty else lines get no connector but keep their separators.
  const std::string want =
      "❔ a-name-much-longer-than-the-tree ┐\n"
      "   └ ✔" +
      std::string(6, ' ') + "     ❌" + std::string(6, ' ') + "\n" + "        ├ ⚙️ t" + std::string(7, ' ') +
      "\n" + "        └ 🔎 a" + std::string(7, ' ');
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

// The widest line of a text, in bytes.
std::size_t widest_line_bytes(std::string_view text) {
  std::size_t widest = 0;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\n');
    widest = std::max(widest, std::min(end, rest.size()));
    if (end == std::string_view::npos) return widest;
    rest.remove_prefix(end + 1);
  }
}

// Trees nested through their then-branches, directly or inside a pipeline:
// twice the depth makes lines about twice as long (in bytes) and twice as
// many. Measured in bytes at every level, a line grew about three times per
// level.
TEST(IfElseRender, NestedTextAtTwiceTheDepthIsAboutTwiceAsWide) {
  for (const bool through_pipeline : {false, true}) {
    const auto nested = [&](int depth) {
      PassListElement tree = transformation("t");
      for (int level = 1; level <= depth; ++level) {
        if (through_pipeline && level > 1) tree = pipeline("p", {tree});
        tree = PassListElement(
            std::make_shared<const IfElsePass>(make_if_else("g", true, {tree}, {analysis("a")})));
      }
      return tree.render(0);
    };
    const std::string depth7 = nested(7);
    const std::string depth14 = nested(14);
    const double wider = double(widest_line_bytes(depth14)) / double(widest_line_bytes(depth7));
    EXPECT_GT(wider, 1.5) << through_pipeline;
    EXPECT_LT(wider, 2.5) << through_pipeline;
    // Twice the lines, each about twice as wide.
    EXPECT_LT(depth14.size(), 5 * depth7.size()) << through_pipeline;
  }
}

TEST(IfElseRender, PipelineHeadKeepsItsTrailingBlanks) {
  // The head "🛢️ long-name  " counts with its two blanks: W is its 19 bytes
  // (14 columns), and every row keeps the else column aligned.
  const IfElsePass pass = make_if_else("guard", true, {pipeline("long-name", {transformation("t")})},
                                       {analysis("a"), analysis("b")});
  const std::string want = "❔ guard " + repeat("─", 19 + 6 - 5) + "┐\n" +  //
                           "   └ ✔" + std::string(17, ' ') + "     ❌" + std::string(17, ' ') + "\n" +
                           "        ├ 🛢️ long-name  " + std::string(5, ' ') + "  ├ 🔎 a\n" +  //
                           "        └   ⚙️ t" + std::string(13, ' ') + "  └ 🔎 b";
  EXPECT_EQ(pass.render(), want);
}

// A then-branch that shows another if-else tree, here inside a pipeline, is
// measured in display columns of its lines without the blanks they end in
// (the lines are shown so): W is 21, the columns of the inner dash line.
TEST(IfElseRender, ThenBranchShowingATreeIsMeasuredInColumns) {
  const auto inner = std::make_shared<const IfElsePass>(make_if_else("in", true, {transformation("t")}, {}));
  const IfElsePass pass =
      make_if_else("out", true, {pipeline("p", {PassListElement(inner)})}, {analysis("a")});
  // The pipeline's lines, trimmed, with their columns: its head, then the
  // inner tree (W = 8, the bytes of "⚙️ t"), whose first line alone is
  // indented.
  const std::vector<std::pair<std::string, std::size_t>> then_lines{
      {"🛢️ p", 4},
      {"  ❔ in " + repeat("─", 8 + 6 - 2) + "┐", 21},
      {"   └ ✔" + std::string(6, ' ') + "     ❌", 19},
      {"        └ ⚙️ t", 14}};
  std::string want = "❔ out " + repeat("─", 21 + 6 - 3) + "┐\n" +  //
                     "   └ ✔" + std::string(19, ' ') + "     ❌" + std::string(19, ' ') + "\n";
  for (std::size_t row = 0; row < then_lines.size(); ++row) {
    const auto& [line, columns] = then_lines[row];
    want += std::string("        ") + (row + 1 < then_lines.size() ? "├ " : "└ ") + line +
            std::string(21 - columns, ' ') + "  " + (row == 0 ? "└ 🔎 a" : " ");
    if (row + 1 < then_lines.size()) want += "\n";
  }
  EXPECT_EQ(pass.render(), want);
}

TEST(IfElseRender, NestedInAPassList) {
  const auto pass = std::make_shared<IfElsePass>(make_if_else("g", true, {}, {}));
  // Only the first line of a display text is indented.
  EXPECT_EQ(render_steps(PassList{transformation("t"), PassListElement(pass)}, 2), "  ⚙️ t\n  ❔ g (empty)");
}

}  // namespace
}  // namespace qvm
