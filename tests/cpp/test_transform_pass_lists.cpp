// The three walkers over pass lists and the text form of pass lists.
#include <gtest/gtest.h>

#include <functional>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "transform/if_else_pass.hpp"
#include "transform/pass.hpp"
#include "transform/pass_manager.hpp"
#include "transform_test_util.hpp"

namespace qvm {
namespace {

using namespace transform_test;

// "p{level}" (built by appending: g++ 12 warns falsely on "p" + string).
std::string level_name(std::size_t level) {
  std::string name = "p";
  name += std::to_string(level);
  return name;
}

// The three name lists, one per walker, each copied from its set in iteration order, which the
// "sorted and without duplicates" case below expects to be ascending and free of repeats.
struct Unions {
  Names required, provides, invalidates;
};

// Each walker gets its own fresh set, so names one walker finds never show up in another's list;
// each set is then copied into a Names so whole lists can be compared with EXPECT_EQ.
Unions unions_of(const PassList& steps) {
  NameSet r, p, i;
  Pipeline::collect_requires(steps, r);
  Pipeline::collect_provides(steps, p);
  Pipeline::collect_invalidates(steps, i);
  return {Names(r.begin(), r.end()), Names(p.begin(), p.end()), Names(i.begin(), i.end())};
}

// The walkers take plain unions, so order in the list removes nothing: a name invalidated first
// and provided later appears under both. The fakes give an analysis named "a" the id "test::a",
// which it provides. A meta-analysis provides only its id. A composite provides only
// "test::c-result", not its name.
TEST(PassListWalkers, UnionsByKind) {
  struct Case {
    const char* label;
    PassList steps;
    Unions want;
  };
  const std::vector<Case> cases = {
      {"empty list", {}, {}},
      {"analysis then transformation requiring it",
       {analysis("a"), transformation("t", {"test::a"}, {"x"})},
       {{"test::a"}, {"test::a"}, {"x"}}},
      {"sorted and without duplicates",
       {transformation("t1", {"b"}), transformation("t2", {"a", "b"})},
       {{"a", "b"}, {}, {}}},
      {"meta-analysis adds only its id to provides", {meta("m")}, {{}, {"test::m"}, {}}},
      {"composite provides exactly one key",
       {composite("c", {"r"}, {"i"})},
       {{"r"}, {"test::c-result"}, {"i"}}},
      {"control flow contributes its declared lists",
       {control_flow("cf", {"r1", "r2"}, {"p1", "p2"}, {"i1"})},
       {{"r1", "r2"}, {"p1", "p2"}, {"i1"}}},
      {"invalidated and later provided stands in both",
       {transformation("t", {}, {"test::a"}), analysis("a")},
       {{}, {"test::a"}, {"test::a"}}},
  };
  // SCOPED_TRACE tags every failed expectation with the case's label, so one loop can report
  // several cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Unions got = unions_of(c.steps);
    EXPECT_EQ(got.required, c.want.required);
    EXPECT_EQ(got.provides, c.want.provides);
    EXPECT_EQ(got.invalidates, c.want.invalidates);
  }
}

// A pipeline adds no names of its own: the walkers descend into its steps at any depth, so
// wrapping steps in pipelines gives the same three lists as the steps side by side.
TEST(PassListWalkers, NestedPipelinesAreFlattened) {
  const PassListElement p1 = transformation("p1", {"r1"}, {"i1"});
  const PassListElement p2 = analysis("p2", {"r2"});
  const Unions nested = unions_of({pipeline("outer", {p1, pipeline("inner", {p2})})});
  const Unions flat = unions_of({p1, p2});
  EXPECT_EQ(nested.required, flat.required);
  EXPECT_EQ(nested.provides, flat.provides);
  EXPECT_EQ(nested.invalidates, flat.invalidates);
  // Beyond matching the flat list, the result holds the requirements of both steps, one from each
  // nesting level.
  EXPECT_EQ(nested.required, (Names{"r1", "r2"}));
}

// The walkers only insert: "zz", already in the set, stays, and "a" is added before it in sorted
// order.
TEST(PassListWalkers, WalkersAddToTheCallersSet) {
  NameSet names{"zz"};
  Pipeline::collect_requires(PassList{transformation("t", {"a"})}, names);
  EXPECT_EQ(Names(names.begin(), names.end()), (Names{"a", "zz"}));
}

// Copying an element copies its handle, so both copies point at the same pass object. A pipeline
// element has no pass object: object() is null and the name comes from the pipeline itself.
TEST(PassElement, KindsAndSharing) {
  const auto shared = std::make_shared<FakeTransformation>("t");
  const PassListElement a(shared);
  const PassListElement b = a;
  EXPECT_EQ(a.kind(), PassKind::Transformation);
  EXPECT_EQ(b.object(), shared.get());  // copies share the pass object
  EXPECT_EQ(analysis("a").kind(), PassKind::Analysis);
  EXPECT_EQ(meta("m").kind(), PassKind::MetaAnalysis);
  EXPECT_EQ(control_flow("c", {}, {}, {}).kind(), PassKind::ControlFlow);
  EXPECT_EQ(composite("c").kind(), PassKind::Composite);
  const PassListElement p = pipeline("p", {});
  EXPECT_EQ(p.kind(), PassKind::Pipeline);
  EXPECT_EQ(p.object(), nullptr);
  EXPECT_EQ(p.name(), "p");
  EXPECT_EQ(pass_kind_name(PassKind::Composite), "Composite");
}

// as<T> gives null when the pass is not a T, and concrete_type reports the dynamic type behind the
// base handle.
TEST(PassElement, ConcreteTypeIsRecoverable) {
  const PassListElement t = transformation("t");
  ASSERT_NE(t.object()->as<FakeTransformation>(), nullptr);
  EXPECT_EQ(t.object()->as<FakeAnalysis>(), nullptr);
  EXPECT_EQ(t.object()->concrete_type(), typeid(FakeTransformation));
}

// An element is refused at construction if its shared_ptr is empty, both for a pass and for a
// pipeline.
TEST(PassElement, EmptyHandleIsAnInternalFault) {
  EXPECT_THROW(PassListElement(std::shared_ptr<const TransformationPass>()), InternalFault);
  EXPECT_THROW(PassListElement(std::shared_ptr<const Pipeline>()), InternalFault);
}

// Nested pass lists are held to the depth the record reader accepts: an
// element nested deeper cannot be built (so no walk, rendering, copy or
// release of it recurses further), whichever way it is put together.
TEST(PassElement, NestingDeeperThanTheLimitCannotBeBuilt) {
  // Builds pipelines nested `levels` deep. The innermost one, "p1", holds one transformation, and
  // each round of the loop wraps the previous chain, so chain(100) has nesting 100.
  const auto chain = [](std::size_t levels) {
    PassListElement p = pipeline("p1", {transformation("t")});
    for (std::size_t i = 2; i <= levels; ++i) p = pipeline(level_name(i), {p});
    return p;
  };
  // An if-else pass with a condition that is always true and an empty else list; it counts one
  // level above its then list.
  const auto if_else = [](std::string name, PassList then) {
    return PassListElement(std::make_shared<const IfElsePass>(
        std::move(name), std::make_shared<FixedCondition>(true), std::move(then), PassList{}));
  };
  // A leaf pass counts 0 and anything holding a pass list counts at least 1, even with no steps:
  // chain(99) inside an if-else reaches exactly 100, the highest nesting that can be built.
  EXPECT_EQ(chain(100).nesting(), 100);
  EXPECT_EQ(if_else("g", {chain(99)}).nesting(), 100);
  EXPECT_EQ(control_flow("c", {}, {}, {}).nesting(), 1);
  EXPECT_EQ(transformation("t").nesting(), 0);
  struct Case {
    const char* label;
    std::function<void()> build;
    const char* pass_name;
  };
  // Each case tries to reach 101 levels by a different route: wrapping a chain in a pipeline or an
  // if-else, checking a Pipeline value, or adding a step. The error always names the outermost
  // pass being built, not the inner one that is already at the limit.
  const std::vector<Case> cases = {
      {"pipeline around 100 levels", [&] { pipeline("outer", {chain(100)}); }, "outer"},
      {"if-else around 100 levels", [&] { if_else("g", {chain(100)}); }, "g"},
      {"pipeline around an if-else of 100 levels", [&] { pipeline("outer", {if_else("g", {chain(99)})}); },
       "outer"},
      {"pipeline value checked", [&] { Pipeline{"outer", {chain(100)}}.check_nesting(); }, "outer"},
      {"step added to a pipeline",
       [&] {
         // The first add_step succeeds; only the second would push the pipeline to 101 levels.
         Pipeline outer{"outer", {}};
         outer.add_step(transformation("t"));
         outer.add_step(chain(100));
       },
       "outer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Uses try/catch instead of EXPECT_THROW so the error's kind and full text can be checked; if
    // build returns, the case fails.
    try {
      c.build();
      ADD_FAILURE() << "built";
    } catch (const ModelError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Compilation);
      std::string want = "compilation error: pass '";
      want += c.pass_name;
      want += "' nests pass lists deeper than the limit of 100 levels";
      EXPECT_EQ(e.message(), want);
    }
  }
  // A refused step leaves the pipeline as it was.
  Pipeline outer{"outer", {}};
  // chain(99) brings outer to 100 levels, which is allowed. chain(100) would bring it to 101, and
  // the step is refused before it is stored, so the size stays at 1.
  outer.add_step(chain(99));
  EXPECT_THROW(outer.add_step(chain(100)), ModelError);
  EXPECT_EQ(outer.steps.size(), 1u);
}

// Each kind has its own symbol before the name, and render(n) indents by n spaces: render(2) puts
// two spaces before the analysis.
TEST(PassRendering, DisplayTextsByKind) {
  EXPECT_EQ(transformation("binary-spin").render(0), "⚙️ binary-spin");
  EXPECT_EQ(analysis("max-bias").render(2), "  🔎 max-bias");
  EXPECT_EQ(meta("m").render(0), "🔭 m");
  EXPECT_EQ(control_flow("c", {}, {}, {}).render(0), "🔀 c");
  EXPECT_EQ(composite("c").render(0), "🧩 c");
}

// render_steps joins the steps' texts with newlines and adds no trailing newline. A pipeline
// renders a head line ending in two spaces and a newline, then its steps indented two more.
TEST(PassRendering, StepsAndPipelines) {
  const PassList steps = {transformation("binary-spin"), pipeline("p", {analysis("max-bias")})};
  EXPECT_EQ(render_steps(steps, 0), "⚙️ binary-spin\n🛢️ p  \n  🔎 max-bias");
  EXPECT_EQ(render_steps({}, 4), "");
  // A pipeline without steps is its head line and nothing after the break.
  EXPECT_EQ(pipeline("empty", {}).render(2), "  🛢️ empty  \n");
  // The inner pipeline sits at indent 2 and its transformation at 4. "a" returns to indent 2
  // because it belongs to the outer list.
  const PassListElement nested = pipeline("outer", {pipeline("inner", {transformation("t")}), analysis("a")});
  EXPECT_EQ(nested.render(0), "🛢️ outer  \n  🛢️ inner  \n    ⚙️ t\n  🔎 a");
  // The manager's text is a "PassManager" line followed by its steps rendered at indent 0.
  EXPECT_EQ(PassManager(steps).render(), "PassManager\n⚙️ binary-spin\n🛢️ p  \n  🔎 max-bias");
  // The deepest chain that can be built renders into one text, level by level.
  PassListElement deepest = pipeline("p1", {});
  // The innermost pipeline is empty, so every level, p1 included, renders only as a head line.
  for (std::size_t i = 2; i <= 100; ++i) deepest = pipeline(level_name(i), {deepest});
  std::string want;
  // Counts down from the outermost pipeline: p100 has 0 spaces, p99 has 2, and p1 has 2*(100-1) =
  // 198. Every line ends in "  \n", including the last one, because the empty p1 keeps its break.
  for (std::size_t i = 100; i >= 1; --i) {
    want.append(2 * (100 - i), ' ');
    want += "🛢️ p";
    want += std::to_string(i);
    want += "  \n";
  }
  EXPECT_EQ(deepest.render(0), want);
}

}  // namespace
}  // namespace qvm
