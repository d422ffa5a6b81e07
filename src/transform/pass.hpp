// The five kinds of pass, the element of a pass list, and the two named
// step lists (pipelines and control-flow plans).
//
// A pass (a PassObject) implements one interface. Its virtual operations
// describe it (name, id, the names it requires, provides and invalidates,
// its display text) and do its work (`step`, or `plan` for control flow).
// The non-virtual `run` of the interfaces that have one is what the run
// loop calls: it does the step and returns the record entry, applying the
// pass's invalidations where its kind has any; the run loop itself runs the
// plan of a control-flow pass. Passes are immutable once built and shared
// through the handles of PassListElement, so one pass object may stand in
// several lists at once.
//
// Failures are thrown as ModelError; the framework passes a pass's own error
// on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "transform/pass_context.hpp"
#include "transform/pass_kind.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class PassListElement;

// Sorted, duplicate-free names (the walkers' result).
using NameSet = std::set<std::string, std::less<>>;
// The names satisfied so far during the requirement check (order plays no part).
using SatisfiedSet = std::unordered_set<std::string>;

// What every pass interface shares: its short name, its display text and
// recovery of its concrete type (the `as_any` hook the Python conversion
// uses to hand back the original pass object).
class PassObject {
 public:
  virtual ~PassObject() = default;
  virtual std::string_view name() const = 0;
  // The line shown for the pass in pass-list renderings.
  virtual std::string display() const = 0;

  // The concrete pass, when it is a T; null otherwise.
  template <typename T>
  const T* as() const noexcept {
    return dynamic_cast<const T*>(this);
  }
  // The identity of the concrete type.
  const std::type_info& concrete_type() const noexcept { return typeid(*this); }

 protected:
  PassObject() = default;
  PassObject(const PassObject&) = default;
  PassObject& operator=(const PassObject&) = default;
};

// Rewrites the model; leaves an artifact for its backward step.
class TransformationPass : public PassObject {
 public:
  // The id under which its backward step is registered.
  virtual std::string_view id() const = 0;
  virtual std::span<const std::string> requirements() const { return {}; }
  virtual std::span<const std::string> invalidates() const { return {}; }
  // "⚙️ {name}"
  std::string display() const override;

  // Rewrites `model` in place and returns the artifact its backward step reads.
  virtual ErasedArtifact step(Model& model, PassContext& context) const = 0;

  // step, then the Transform entry; the pass's invalidations are applied to
  // the context after the step.
  PassEntry run(Model& model, PassContext& context) const;
};

// Computes a result and stores it in the context under its id.
class AnalysisPass : public PassObject {
 public:
  // The key its result is cached under.
  virtual std::string_view id() const = 0;
  virtual std::span<const std::string> requirements() const { return {}; }
  // "🔎 {name}"
  std::string display() const override;

  // `snapshot` is the context as it stood before this pass; the result goes
  // into `context`.
  virtual void step(const Model& model, const PassContext& snapshot, PassContext& context) const = 0;

  // A snapshot, step, then the Analysis entry.
  PassEntry run(const Model& model, PassContext& context) const;
};

// Looks at the pass list itself rather than at the model.
class MetaAnalysisPass : public PassObject {
 public:
  // The key it provides.
  virtual std::string_view id() const = 0;
  // "🔭 {name}"
  std::string display() const override;

  // `steps` runs from this very pass to the end of the list it stands in.
  virtual void step(std::span<const PassListElement> steps, PassContext& context) const = 0;

  PassEntry run(std::span<const PassListElement> steps, PassContext& context) const;
};

struct ControlFlowPlan;

// Chooses at run time the pass list that runs next.
class ControlFlowPass : public PassObject {
 public:
  virtual std::span<const std::string> requirements() const { return {}; }
  virtual std::span<const std::string> provides() const { return {}; }
  // Used by the requirement check only; a run does not apply them.
  virtual std::span<const std::string> invalidates() const { return {}; }
  // "🔀 {name}"
  std::string display() const override;
  // How many levels of nested records a run of the pass writes at least:
  // one for its plan, more where the pass knows the steps it may plan.
  virtual int nesting() const { return 1; }

  // The steps to run next and the name their nested record goes under. The
  // run loop runs them (PassManager::run_steps).
  virtual ControlFlowPlan plan(const Model& model, const PassContext& context) const = 0;
};

// Rewrites the model like a transformation and caches one result.
class CompositePass : public PassObject {
 public:
  // The id under which its backward step is registered.
  virtual std::string_view id() const = 0;
  virtual std::span<const std::string> requirements() const { return {}; }
  // The one key it caches its result under.
  virtual std::string_view provides() const = 0;
  virtual std::span<const std::string> invalidates() const { return {}; }
  // "🧩 {name}"
  std::string display() const override;

  // Rewrites `model`, stores its result in `context` under `provides`, and
  // returns the artifact its backward step reads.
  virtual ErasedArtifact step(Model& model, const PassContext& snapshot, PassContext& context) const = 0;

  // A snapshot, step, the Composite entry, then the invalidations.
  PassEntry run(Model& model, PassContext& context) const;
};

struct Pipeline;

template <typename T>
concept NonConstPass = !std::is_const_v<T>;

// A type that implements one of the interfaces (or is a pipeline), rather
// than the interface itself.
template <typename T>
concept ConcretePass =
    std::is_class_v<T> && !std::is_same_v<T, TransformationPass> && !std::is_same_v<T, AnalysisPass> &&
    !std::is_same_v<T, MetaAnalysisPass> && !std::is_same_v<T, ControlFlowPass> &&
    !std::is_same_v<T, CompositePass> && !std::is_same_v<T, Pipeline>;

// One element of a pass list: a shared pass (PassObject) of one kind, or a
// pipeline. Copies share the pass object.
class PassListElement {
 public:
  using Handle = std::variant<std::shared_ptr<const TransformationPass>, std::shared_ptr<const AnalysisPass>,
                              std::shared_ptr<const MetaAnalysisPass>, std::shared_ptr<const ControlFlowPass>,
                              std::shared_ptr<const CompositePass>, std::shared_ptr<const Pipeline>>;

  PassListElement(std::shared_ptr<const TransformationPass> pass);  // NOLINT: implicit on purpose
  PassListElement(std::shared_ptr<const AnalysisPass> pass);        // NOLINT
  PassListElement(std::shared_ptr<const MetaAnalysisPass> pass);    // NOLINT
  PassListElement(std::shared_ptr<const ControlFlowPass> pass);     // NOLINT
  PassListElement(std::shared_ptr<const CompositePass> pass);       // NOLINT
  PassListElement(std::shared_ptr<const Pipeline> pipeline);        // NOLINT
  // Any concrete pass (or pipeline) handle, placed under its interface.
  template <NonConstPass T>
  PassListElement(std::shared_ptr<T> pass)  // NOLINT
      : PassListElement(std::shared_ptr<const T>(std::move(pass))) {}
  template <ConcretePass T>
  PassListElement(std::shared_ptr<const T> pass)  // NOLINT
      : handle_(upcast(std::move(pass))) {
    settle();
  }

  // A new pass of type T built from the arguments.
  template <typename T, typename... Args>
  static PassListElement make(Args&&... args) {
    return PassListElement(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  PassKind kind() const noexcept { return static_cast<PassKind>(handle_.index()); }
  const Handle& handle() const noexcept { return handle_; }

  // Never empty: building an element from a null handle is an internal fault.

  // The element's pass object (null for a pipeline).
  const PassObject* object() const noexcept;
  // The element's handle when it is of that kind; null otherwise.
  template <typename T>
  const std::shared_ptr<const T>* get_if() const noexcept {
    return std::get_if<std::shared_ptr<const T>>(&handle_);
  }

  // The pass's short name, or the pipeline's name.
  std::string_view name() const;

  // How many levels of nested records a run of the element writes at least:
  // 0 for a pass without nested steps, one more than the deepest step for a
  // pipeline, the control-flow pass's own count. Never above
  // kMaxRecordNesting: an element nested deeper cannot be built.
  int nesting() const noexcept { return nesting_; }

  // The pass's display text at `indent` spaces (first line only), or the
  // pipeline's block.
  std::string render(std::size_t indent) const;
  // The same, appended to `out`.
  void render_to(std::string& out, std::size_t indent) const;

 private:
  // Every element holds a pass (an empty handle is an internal fault) and
  // nests no deeper than the limit (else the NestingTooDeep error).
  void settle();

  template <typename T>
  static Handle upcast(std::shared_ptr<const T> pass) {
    constexpr int kinds =
        int(std::is_base_of_v<TransformationPass, T>) + int(std::is_base_of_v<AnalysisPass, T>) +
        int(std::is_base_of_v<MetaAnalysisPass, T>) + int(std::is_base_of_v<ControlFlowPass, T>) +
        int(std::is_base_of_v<CompositePass, T>) + int(std::is_base_of_v<Pipeline, T>);
    static_assert(kinds == 1, "a pass implements exactly one pass interface");
    if constexpr (std::is_base_of_v<TransformationPass, T>) {
      return std::shared_ptr<const TransformationPass>(std::move(pass));
    } else if constexpr (std::is_base_of_v<AnalysisPass, T>) {
      return std::shared_ptr<const AnalysisPass>(std::move(pass));
    } else if constexpr (std::is_base_of_v<MetaAnalysisPass, T>) {
      return std::shared_ptr<const MetaAnalysisPass>(std::move(pass));
    } else if constexpr (std::is_base_of_v<ControlFlowPass, T>) {
      return std::shared_ptr<const ControlFlowPass>(std::move(pass));
    } else if constexpr (std::is_base_of_v<CompositePass, T>) {
      return std::shared_ptr<const CompositePass>(std::move(pass));
    } else {
      return std::shared_ptr<const Pipeline>(std::move(pass));
    }
  }

  Handle handle_;
  int nesting_ = 0;
};

// A pass list: its elements in run order.
using PassList = std::vector<PassListElement>;

// Throws the NestingTooDeep error (ModelError::Compilation) naming the pass
// when `nesting` levels of nested records exceed kMaxRecordNesting.
void check_nesting(std::string_view pass_name, int nesting);

// The largest nesting among the steps; 0 for no steps.
int deepest_nesting(std::span<const PassListElement> steps) noexcept;

// Every element rendered at `indent`, joined by "\n" (nothing around).
std::string render_steps(std::span<const PassListElement> steps, std::size_t indent);
// The same, appended to `out`: a whole tree is rendered into one buffer.
void render_steps_to(std::string& out, std::span<const PassListElement> steps, std::size_t indent);

// A new list whose elements share the pass objects and pipelines of `steps`.
PassList clone_pass_list(std::span<const PassListElement> steps);

// A named pass list, held through a shared handle.
struct Pipeline {
  std::string name;
  PassList steps;

  // The walkers: add the names a list requires, provides or invalidates to
  // `names`, recursing into pipelines. The unions are taken as they stand
  // (a requirement met earlier in the list still counts as required).
  static void collect_requires(std::span<const PassListElement> steps, NameSet& names);
  static void collect_provides(std::span<const PassListElement> steps, NameSet& names);
  static void collect_invalidates(std::span<const PassListElement> steps, NameSet& names);

  // One more than the deepest step's nesting.
  int nesting() const noexcept { return 1 + deepest_nesting(steps); }
  // Throws the NestingTooDeep error naming the pipeline when a run of it
  // would nest records deeper than the limit.
  void check_nesting() const;
  // Appends the step, unless it would nest the pipeline deeper than the
  // limit (the NestingTooDeep error; nothing changes).
  void add_step(PassListElement step);

  // "{indent}🛢️ {name}  \n" followed by the steps at indent + 2.
  std::string render(std::size_t indent) const;
  // The same, appended to `out`.
  void render_to(std::string& out, std::size_t indent) const;
};

// What a control-flow pass chose for one run.
struct ControlFlowPlan {
  std::string name;  // the name the nested run is recorded under
  PassList steps;
};

}  // namespace qvm
