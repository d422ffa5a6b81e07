// The run loop, the pass context and the record a run writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/model.hpp"
#include "model_test_util.hpp"
#include "transform/pass_manager.hpp"
#include "transform/record_codec.hpp"
#include "transform_test_util.hpp"

namespace qvm {
namespace {

using model_test::expect_error;
using namespace transform_test;

// "p{level}" (built by appending: g++ 12 warns falsely on "p" + string).
std::string level_name(std::size_t level) {
  std::string name = "p";
  name += std::to_string(level);
  return name;
}

// Returns the entry's payload if it holds alternative T. Otherwise it throws, so a wrong-kind
// entry fails the test as an exception instead of through a null dereference.
template <typename T>
const T& entry_as(const PassEntry& entry) {
  const T* value = std::get_if<T>(&entry.value);
  if (!value) throw std::runtime_error("entry of another kind");
  return *value;
}

// Each test gets a fresh environment, a minimizing model named "m" in it, and an empty context.
// run works on these fixture members in place, so tests inspect the model and the context after
// the run.
class RunLoop : public ::testing::Test {
 protected:
  ArcEnv env;
  Model model{std::string("m"), Sense::Min, env};
  PassContext context;

  TransformationRecord run(const PassList& steps) { return PassManager::run_steps(model, steps, context); }
};

// ---- the context ----

TEST(PassContextTest, TypedLookup) {
  // get<T> gives null both for an absent key and for a value stored under another type. require<T>
  // turns both cases into the Compilation error "missing analysis pass" naming the key. insert on
  // an existing key replaces the value even when the type changes, so size stays 1.
  PassContext context;
  context.insert("k", 3.5);
  ASSERT_NE(context.get<double>("k"), nullptr);
  EXPECT_EQ(*context.get<double>("k"), 3.5);
  EXPECT_EQ(context.get<int>("k"), nullptr);  // another type reads as nothing
  EXPECT_EQ(context.get<double>("absent"), nullptr);
  for (const char* key : {"k", "absent"}) {
    expect_error([&] { context.require<int>(key); }, ErrorKind::Compilation,
                 std::string("compilation error: missing analysis pass '") + key + "'");
  }
  context.insert("k", 1);  // replaces, whatever the type
  EXPECT_EQ(*context.require<int>("k"), 1);
  EXPECT_EQ(context.size(), 1u);
}

// The snapshot copies the key map but not the values: get returns the same address from both.
// Later inserts and removals on the original leave the snapshot's keys as they were.
TEST(PassContextTest, SnapshotSharesValuesNotTheMap) {
  PassContext context;
  context.insert("a", std::string("value"));
  const PassContext snapshot = context.snapshot();
  EXPECT_EQ(snapshot.get<std::string>("a").get(), context.get<std::string>("a").get());  // shared, not copied
  context.insert("b", 2);
  context.remove("a");
  EXPECT_TRUE(snapshot.contains("a"));
  EXPECT_FALSE(snapshot.contains("b"));
}

// invalidate removes each listed key that is present and skips "zzz" without complaint; only "b"
// remains.
TEST(PassContextTest, InvalidateIgnoresAbsentKeys) {
  PassContext context;
  context.insert("a", 1);
  context.insert("b", 2);
  const std::vector<std::string> keys = {"a", "zzz"};
  context.invalidate(keys);
  EXPECT_EQ(context.keys(), std::vector<std::string>{"b"});
}

// ---- the loop ----

TEST_F(RunLoop, EmptyListLeavesEverythingAlone) {
  // With no steps there are no entries, nothing is written to the context and the model keeps its
  // name.
  const TransformationRecord record = run({});
  EXPECT_TRUE(record.entries.empty());
  EXPECT_TRUE(context.empty());
  EXPECT_EQ(model.name(), "m");
}

// The top-level record has one entry per top-level element, in order. The lists run by a
// control-flow plan or a pipeline become a nested record inside that element's entry. For control
// flow, pass_name is the pass ("cf") and name is the plan ("cf-then").
TEST_F(RunLoop, EntriesCarryIdNameAndArtifact) {
  const PassList steps = {transformation("t"),
                          analysis("a"),
                          meta("m"),
                          composite("c"),
                          control_flow("cf", {}, {}, {}, "cf-then", {transformation("inner")}),
                          pipeline("p", {analysis("b")})};
  const TransformationRecord record = run(steps);
  ASSERT_EQ(record.entries.size(), 6u);
  // One enumeration: an entry has the kind of the element that wrote it.
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(record.entries[i].kind(), steps[i].kind()) << i;
  const auto& t = entry_as<PassEntry::Transform>(record.entries[0]);
  EXPECT_EQ(t.pass_id, "test::t");
  EXPECT_EQ(t.pass_name, "t");
  EXPECT_EQ(t.artifact, (ErasedArtifact{"test::t", {1, 2, 3}}));
  EXPECT_EQ(entry_as<PassEntry::Analysis>(record.entries[1]).pass_name, "a");
  EXPECT_EQ(entry_as<PassEntry::MetaAnalysis>(record.entries[2]).pass_name, "m");
  const auto& c = entry_as<PassEntry::Composite>(record.entries[3]);
  EXPECT_EQ(c.pass_id, "test::c");
  EXPECT_EQ(c.pass_name, "c");
  const auto& cf = entry_as<PassEntry::ControlFlow>(record.entries[4]);
  EXPECT_EQ(cf.pass_name, "cf");
  EXPECT_EQ(cf.name, "cf-then");
  ASSERT_EQ(cf.record.entries.size(), 1u);
  EXPECT_EQ(entry_as<PassEntry::Transform>(cf.record.entries[0]).pass_name, "inner");
  const auto& p = entry_as<PassEntry::Pipeline>(record.entries[5]);
  EXPECT_EQ(p.name, "p");
  ASSERT_EQ(p.record.entries.size(), 1u);
  EXPECT_EQ(entry_as<PassEntry::Analysis>(p.record.entries[0]).pass_name, "b");
  // Results of the analyses and the composite are cached.
  EXPECT_TRUE(context.contains("test::a"));
  EXPECT_TRUE(context.contains("test::b"));
  EXPECT_EQ(*context.require<int>("test::c-result"), 42);
}

// Each call inserts ++counter under the same key. Two calls give two entries but one context key,
// holding 2, because the second insert replaces the first.
TEST_F(RunLoop, AnalysisRunTwiceKeepsTheSecondResult) {
  auto counter = std::make_shared<int>(0);
  const PassListElement a = PassListElement::make<FakeAnalysis>(
      "a", Names{},
      [counter](const Model&, const PassContext&, PassContext& ctx) { ctx.insert("test::a", ++*counter); });
  const TransformationRecord record = run({a, a});
  EXPECT_EQ(record.entries.size(), 2u);
  EXPECT_EQ(context.size(), 1u);
  EXPECT_EQ(*context.require<int>("test::a"), 2);
}

// A step's invalidations are applied after the step itself runs. That is why a composite that
// invalidates its own key leaves nothing, while the specs result exists until change-sense
// finishes.
TEST_F(RunLoop, InvalidationFollowsTheStep) {
  // change-sense drops the specs result after running.
  run({analysis("specs"), transformation("change-sense", {}, {"test::specs"})});
  EXPECT_FALSE(context.contains("test::specs"));
  // A composite listing its own key under invalidates leaves nothing behind.
  run({composite("c", {}, {"test::c-result"})});
  EXPECT_FALSE(context.contains("test::c-result"));
  // A control-flow pass's invalidations are not applied at run time.
  run({analysis("a"), control_flow("cf", {}, {}, {"test::a"})});
  EXPECT_TRUE(context.contains("test::a"));
}

// The snapshot is taken before each call, so the pass's own insert never shows in it during that
// call. The first call sees false both times; the second sees true both times, from the first
// call's result.
TEST_F(RunLoop, AnalysesReadTheSnapshotOfBeforeTheirCall) {
  auto seen = std::make_shared<std::vector<bool>>();
  const PassListElement a = PassListElement::make<FakeAnalysis>(
      "a", Names{}, [seen](const Model&, const PassContext& snapshot, PassContext& ctx) {
        seen->push_back(snapshot.contains("test::a"));
        ctx.insert("test::a", 1);
        seen->push_back(snapshot.contains("test::a"));
      });
  run({a, a});
  EXPECT_EQ(*seen, (std::vector<bool>{false, false, true, true}));
}

// Every transformation, including one inside a pipeline, gets the same model as the previous one
// left it. The log records the name each one saw: "m", then "m1", then "m12", and the model ends
// as "m123".
TEST_F(RunLoop, PassesSeeTheModelAsTheEarlierOnesLeftIt) {
  auto log = new_log();
  // Builds a transformation body that logs the model's current name and then appends the suffix to
  // it.
  auto append = [log](std::string suffix) {
    return [log, suffix](Model& m, PassContext&) {
      log->push_back(m.name());
      m.set_name(m.name() + suffix);
      return ErasedArtifact{};
    };
  };
  run({PassListElement::make<FakeTransformation>("t1", Names{}, Names{}, append("1")),
       pipeline("p", {PassListElement::make<FakeTransformation>("t2", Names{}, Names{}, append("2"))}),
       PassListElement::make<FakeTransformation>("t3", Names{}, Names{}, append("3"))});
  EXPECT_EQ(*log, (std::vector<std::string>{"m", "m1", "m12"}));
  EXPECT_EQ(model.name(), "m123");
}

// A meta-analysis sees the span from itself to the end of its own list. m1 sees m1, "after" and
// the pipeline "p" as a single element, not the pipeline's steps. m2, inside the pipeline, sees
// only itself. Neither sees steps before it.
TEST_F(RunLoop, MetaAnalysisSeesItselfAndWhatFollows) {
  auto seen = std::make_shared<std::vector<std::vector<std::string>>>();
  auto meta_pass = [seen](std::string name) {
    return PassListElement::make<FakeMeta>(std::move(name),
                                           [seen](std::span<const PassListElement> steps, PassContext&) {
                                             std::vector<std::string> names;
                                             for (const PassListElement& p : steps)
                                               names.emplace_back(p.name());
                                             seen->push_back(names);
                                           });
  };
  run({transformation("before"), meta_pass("m1"), transformation("after"),
       pipeline("p", {transformation("x"), meta_pass("m2")})});
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[0], (std::vector<std::string>{"m1", "after", "p"}));
  EXPECT_EQ((*seen)[1], (std::vector<std::string>{"m2"}));
}

// The pass's error passes up unchanged through the inner pipeline, the control-flow plan and the
// outer pipeline, with its kind and text. The top-level step after it never runs, so the log stays
// empty.
TEST_F(RunLoop, FailureInsideANestedListEndsTheRunWithThePassError) {
  auto log = new_log();
  const PassListElement failing = PassListElement::make<FakeTransformation>(
      "bad", Names{}, Names{}, [](Model&, PassContext&) -> ErasedArtifact {
        throw ModelError(ErrorKind::TransformationPass, "bad", "boom");
      });
  const PassList steps = {
      pipeline("outer", {control_flow("cf", {}, {}, {}, "cf-then", {pipeline("inner", {failing})})}),
      PassListElement::make<FakeTransformation>("never", Names{}, Names{}, nullptr, log)};
  expect_error([&] { run(steps); }, ErrorKind::TransformationPass,
               "error in Transformation pass 'bad': boom");
  EXPECT_TRUE(log->empty());
}

// An exception thrown from plan ends the run as it is. The text carries no pass name because the
// error was built without one.
TEST_F(RunLoop, FailingPlanEndsTheRunWithItsError) {
  const PassListElement cf = PassListElement::make<FakeControlFlow>(
      "cf", Names{}, Names{}, Names{}, [](const Model&, const PassContext&) -> ControlFlowPlan {
        throw ModelError(ErrorKind::IfElsePass, "no");
      });
  expect_error([&] { run({analysis("a"), cf}); }, ErrorKind::IfElsePass, "error in IfElse pass: no");
}

// Plans itself again until its count of rounds runs out, then plans nothing.
class Again final : public ControlFlowPass, public std::enable_shared_from_this<Again> {
 public:
  // rounds is the number of times the pass plans itself again before it returns the empty "done"
  // plan.
  explicit Again(std::size_t rounds) : rounds_(rounds) {}
  std::string_view name() const override { return "again"; }
  // Each round decrements the count and returns a plan holding this same object, which adds one
  // nested plan record per round. Again(99) therefore writes 99 nesting plans plus the final
  // "done" plan, 100 records in all. shared_from_this needs the object to be owned by a
  // shared_ptr, which the again lambda provides with make_shared.
  ControlFlowPlan plan(const Model&, const PassContext&) const override {
    if (rounds_ == 0) return ControlFlowPlan{"done", {}};
    --rounds_;
    return ControlFlowPlan{"again", {PassListElement(shared_from_this())}};
  }

 private:
  // Mutable because plan is const. Every element sharing this object shares the one count.
  mutable std::size_t rounds_;
};

// A chain of `levels` pipelines, the innermost holding `inner`.
PassListElement nested_pipelines(std::size_t levels, PassList inner) {
  // The innermost pipeline "p1" holds `inner`, and the outermost is named "p{levels}".
  PassListElement chain = pipeline("p1", std::move(inner));
  for (std::size_t i = 2; i <= levels; ++i) chain = pipeline(level_name(i), {chain});
  return chain;
}

std::string too_deep(std::string_view pass_name) {
  std::string text = "compilation error: pass '";
  text += pass_name;
  text += "' nests pass lists deeper than the limit of 100 levels";
  return text;
}

// Every record a run writes reads back: runs that would nest records deeper
// than the reader accepts fail before the element runs, naming it, also
// when the nesting only shows at run time (a plan that plans itself again,
// 20,000 times or for ever, used to overflow the native stack).
TEST_F(RunLoop, NestingIsCappedAtTheRecordReadersLimit) {
  // steps is a function so each case builds its own list inside the loop, after the log has been
  // cleared.
  struct Case {
    const char* label;
    std::function<PassList()> steps;
    std::string failure;  // empty: the run succeeds
  };
  auto log = new_log();
  // A transformation that writes to the log when it runs, so a refused run can be shown to have
  // run none of it.
  const auto logged = [&] {
    return PassListElement::make<FakeTransformation>("t", Names{}, Names{}, nullptr, log);
  };
  const auto again = [](std::size_t rounds) {
    return PassListElement(std::make_shared<const Again>(rounds));
  };
  // Again(100) would write 101 records and is refused, naming "again". Again(20000) and
  // Again(SIZE_MAX) are refused at the same depth, so the depth cap stops them before the count
  // does. In the last case the control-flow plan adds one level above 100 pipelines, and the error
  // names p100, the outermost pipeline, not cf.
  const std::vector<Case> cases = {
      {"100 nested pipelines", [&] { return PassList{nested_pipelines(100, {logged()})}; }, ""},
      {"a plan repeated 99 times (100 plan records)", [&] { return PassList{again(99)}; }, ""},
      {"a plan repeated 100 times", [&] { return PassList{again(100)}; }, too_deep("again")},
      {"a plan repeated 20,000 times", [&] { return PassList{again(20000)}; }, too_deep("again")},
      {"a plan that never ends", [&] { return PassList{again(SIZE_MAX)}; }, too_deep("again")},
      {"100 nested pipelines planned by a control-flow pass",
       [&] { return PassList{control_flow("cf", {}, {}, {}, "plan", {nested_pipelines(100, {logged()})})}; },
       too_deep("p100")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log->clear();
    const PassList steps = c.steps();
    if (c.failure.empty()) {
      const TransformationRecord record = run(steps);
      // An encode-then-decode round trip that returns an equal record shows the reader accepts
      // every record these runs wrote.
      EXPECT_EQ(SerTransformationRecord::decode(SerTransformationRecord::encode(record)), record);
    } else {
      expect_error([&] { run(steps); }, ErrorKind::Compilation, c.failure);
      EXPECT_TRUE(log->empty());  // refused before anything of it ran
    }
  }
}

// ---- a whole run ----

TEST(PassManagerRun, WorksOnADeepCopy) {
  // run works on a deep copy of the model and its environment. The output model holds the new
  // variable and the Max sense in an environment with a different id, while the original model and
  // its environment are left unchanged.
  ArcEnv env;
  env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  Model original(std::string("m"), Sense::Min, env);
  const PassListElement adds_variable =
      PassListElement::make<FakeTransformation>("t", Names{}, Names{}, [](Model& m, PassContext&) {
        m.env().add_variable("y", Vtype::Spin, LazyBounds::absent());
        m.set_sense(Sense::Max);
        return ErasedArtifact{};
      });
  PassManager manager({analysis("a"), adds_variable});
  const TransformationOutput out = manager.run(original);
  EXPECT_EQ(out.model.sense(), Sense::Max);
  EXPECT_TRUE(out.model.env().contains_name("y"));
  EXPECT_EQ(original.sense(), Sense::Min);
  EXPECT_FALSE(env.contains_name("y"));
  EXPECT_NE(out.model.env().id(), env.id());
  EXPECT_EQ(out.record.entries.size(), 2u);
  EXPECT_TRUE(out.context.contains("test::a"));
  // run_on_copy takes the caller's copy as the run's model, without another.
  Model copy = original.deep_clone();
  const auto copy_env = copy.env().id();
  const TransformationOutput direct = manager.run_on_copy(std::move(copy));
  EXPECT_EQ(direct.model.env().id(), copy_env);
  EXPECT_TRUE(direct.model.env().contains_name("y"));
}

// add appends "second" after "first". The whole list is checked before any step runs, so "first"
// never logs even though it comes before the failing requirement.
TEST(PassManagerRun, RequirementsAreCheckedBeforeAnythingRuns) {
  auto log = new_log();
  PassManager manager({PassListElement::make<FakeTransformation>("first", Names{}, Names{}, nullptr, log)});
  manager.add(transformation("second", {"missing"}));
  Model m = Model::create_in_fresh_environment("m");
  expect_error([&] { manager.run(m); }, ErrorKind::Compilation,
               "compilation error: pass 'second' requires 'missing' to be satisfied first");
  EXPECT_TRUE(log->empty());
}

}  // namespace
}  // namespace qvm
