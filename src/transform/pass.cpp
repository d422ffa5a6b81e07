/*
 * Implements the shared parts of the pass interfaces. It provides a one-line display per pass kind
 * and run() wrappers that turn a step into a PassEntry. It also holds one pass or pipeline per
 * pass-list element and supplies pipeline helpers that render steps and collect names. A
 * PassListElement works out its nesting once, when it is built, from the held pipeline's or
 * control-flow pass's own count, so deepest_nesting and the nesting checks never walk nested
 * lists. Rendering and name collection call poll_interrupt once per element visited.
 */
#include "transform/pass.hpp"

#include <algorithm>

#include "error/internal_fault.hpp"
#include "transform/transpiler_error.hpp"
#include "util/interrupt.hpp"
#include "util/overloaded.hpp"

namespace qvm {

namespace {

// The reserve covers the symbol, one blank and the name.
std::string symbol_line(std::string_view symbol, std::string_view name) {
  std::string out;
  out.reserve(symbol.size() + 1 + name.size());
  out += symbol;
  out += ' ';
  out += name;
  return out;
}

// A template, so any iterable of names (such as a span of strings) can be added to the set.
template <typename Names>
void add_all(const Names& names, NameSet& set) {
  for (const auto& name : names) set.emplace(name);
}

}  // namespace

// ---- the interfaces' display texts and runs ----

std::string TransformationPass::display() const { return symbol_line("⚙️", name()); }
std::string AnalysisPass::display() const { return symbol_line("🔎", name()); }
std::string MetaAnalysisPass::display() const { return symbol_line("🔭", name()); }
std::string ControlFlowPass::display() const { return symbol_line("🔀", name()); }
std::string CompositePass::display() const { return symbol_line("🧩", name()); }

// The step runs before anything else. If it throws, no entry is built and the context is not
// invalidated; otherwise the invalidation happens after the artifact has been moved into the
// entry.
PassEntry TransformationPass::run(Model& model, PassContext& context) const {
  ErasedArtifact artifact = step(model, context);
  PassEntry entry{PassEntry::Transform{std::string(id()), std::string(name()), std::move(artifact)}};
  context.invalidate(invalidates());
  return entry;
}

PassEntry AnalysisPass::run(const Model& model, PassContext& context) const {
  // The step receives a const snapshot taken before it runs, along with the live context it may
  // change.
  const PassContext snapshot = context.snapshot();
  step(model, snapshot, context);
  return PassEntry{PassEntry::Analysis{std::string(name())}};
}

PassEntry MetaAnalysisPass::run(std::span<const PassListElement> steps, PassContext& context) const {
  step(steps, context);
  return PassEntry{PassEntry::MetaAnalysis{std::string(name())}};
}

PassEntry CompositePass::run(Model& model, PassContext& context) const {
  // The inner block ends the snapshot's lifetime before the entry is built and the context is
  // invalidated.
  ErasedArtifact artifact;
  {
    const PassContext snapshot = context.snapshot();
    artifact = step(model, snapshot, context);
  }
  PassEntry entry{PassEntry::Composite{std::string(id()), std::string(name()), std::move(artifact)}};
  context.invalidate(invalidates());
  return entry;
}

// ---- pass-list elements ----

PassListElement::PassListElement(std::shared_ptr<const TransformationPass> pass) : handle_(std::move(pass)) {
  settle();
}
PassListElement::PassListElement(std::shared_ptr<const AnalysisPass> pass) : handle_(std::move(pass)) {
  settle();
}
PassListElement::PassListElement(std::shared_ptr<const MetaAnalysisPass> pass) : handle_(std::move(pass)) {
  settle();
}
PassListElement::PassListElement(std::shared_ptr<const ControlFlowPass> pass) : handle_(std::move(pass)) {
  settle();
}
PassListElement::PassListElement(std::shared_ptr<const CompositePass> pass) : handle_(std::move(pass)) {
  settle();
}
PassListElement::PassListElement(std::shared_ptr<const Pipeline> pipeline) : handle_(std::move(pipeline)) {
  settle();
}

// Each constructor ends here, so a null handle of any kind is refused at construction.
void PassListElement::settle() {
  const bool empty = std::visit([](const auto& handle) { return handle == nullptr; }, handle_);
  if (empty) internal_fault("a pass-list element holds no pass");
  // The steps of a pipeline, and the branches of a control-flow pass, were
  // settled when they were built: their counts are at hand, nothing is walked.
  nesting_ = std::visit(Overloaded{
                            [](const std::shared_ptr<const Pipeline>& p) { return p->nesting(); },
                            [](const std::shared_ptr<const ControlFlowPass>& p) { return p->nesting(); },
                            [](const auto&) { return 0; },
                        },
                        handle_);
  // Pipelines and control-flow passes report their own nesting; every other kind counts 0. An
  // element that would be too deep is therefore refused before it can join a list.
  check_nesting(name(), nesting_);
}

// The test is strict, so a nesting equal to kMaxRecordNesting is still allowed.
void check_nesting(std::string_view pass_name, int nesting) {
  if (nesting > kMaxRecordNesting)
    throw TranspilerError::nesting_too_deep(std::string(pass_name)).into_model_error();
}

// An empty list gives 0, which makes an if-else pass with two empty branches nest at 1.
int deepest_nesting(std::span<const PassListElement> steps) noexcept {
  int deepest = 0;
  for (const PassListElement& step : steps) deepest = std::max(deepest, step.nesting());
  return deepest;
}

// A pipeline is not a PassObject, so this returns null for one. name() and render_to() test for a
// pipeline before calling it.
const PassObject* PassListElement::object() const noexcept {
  return std::visit(Overloaded{
                        [](const std::shared_ptr<const Pipeline>&) -> const PassObject* { return nullptr; },
                        [](const auto& pass) -> const PassObject* { return pass.get(); },
                    },
                    handle_);
}

std::string_view PassListElement::name() const {
  if (const auto* pipeline = get_if<Pipeline>()) return (*pipeline)->name;
  return object()->name();
}

std::string PassListElement::render(std::size_t indent) const {
  std::string out;
  render_to(out, indent);
  return out;
}

void PassListElement::render_to(std::string& out, std::size_t indent) const {
  if (const auto* pipeline = get_if<Pipeline>()) return (*pipeline)->render_to(out, indent);
  out.append(indent, ' ');
  out += object()->display();
}

std::string render_steps(std::span<const PassListElement> steps, std::size_t indent) {
  std::string out;
  render_steps_to(out, steps, indent);
  return out;
}

// A newline goes between elements, never after the last one, so an empty list renders as an empty
// string.
void render_steps_to(std::string& out, std::span<const PassListElement> steps, std::size_t indent) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    poll_interrupt(kPassElementUnits);
    if (i > 0) out += '\n';
    steps[i].render_to(out, indent);
  }
}

// Copies the elements, so the copy shares the same pass objects through their shared pointers.
PassList clone_pass_list(std::span<const PassListElement> steps) {
  return PassList(steps.begin(), steps.end());
}

// ---- pipelines ----

void Pipeline::check_nesting() const { qvm::check_nesting(name, nesting()); }

// The pipeline would sit one level above the step, so 1 + its nesting is checked. On a throw the
// steps stay unchanged.
void Pipeline::add_step(PassListElement step) {
  qvm::check_nesting(name, 1 + step.nesting());
  steps.push_back(std::move(step));
}

std::string Pipeline::render(std::size_t indent) const {
  std::string out;
  render_to(out, indent);
  return out;
}

// For example, a pipeline "p" at indent 0 holding a transformation "t" renders as "🛢️ p", two
// blanks and a newline, then "  ⚙️ t". An empty pipeline ends with the newline.
void Pipeline::render_to(std::string& out, std::size_t indent) const {
  out.append(indent, ' ');
  out += "🛢️ ";
  out += name;
  out += "  \n";
  render_steps_to(out, steps, indent + 2);
}

// Meta-analysis passes add no requirements and pipelines recurse into their steps. Every other
// kind adds its own requirements.
void Pipeline::collect_requires(std::span<const PassListElement> steps, NameSet& names) {
  for (const PassListElement& element : steps) {
    poll_interrupt(kPassElementUnits);
    std::visit(Overloaded{
                   [&](const std::shared_ptr<const MetaAnalysisPass>&) {},
                   [&](const std::shared_ptr<const Pipeline>& p) { collect_requires(p->steps, names); },
                   [&](const auto& pass) { add_all(pass->requirements(), names); },
               },
               element.handle());
  }
}

// Transformation passes add nothing here. Analysis and meta-analysis passes add their own id, a
// composite adds its single provided name, and a control-flow pass adds its whole list.
void Pipeline::collect_provides(std::span<const PassListElement> steps, NameSet& names) {
  for (const PassListElement& element : steps) {
    poll_interrupt(kPassElementUnits);
    std::visit(Overloaded{
                   [&](const std::shared_ptr<const TransformationPass>&) {},
                   [&](const std::shared_ptr<const AnalysisPass>& p) { names.emplace(p->id()); },
                   [&](const std::shared_ptr<const MetaAnalysisPass>& p) { names.emplace(p->id()); },
                   [&](const std::shared_ptr<const ControlFlowPass>& p) { add_all(p->provides(), names); },
                   [&](const std::shared_ptr<const CompositePass>& p) { names.emplace(p->provides()); },
                   [&](const std::shared_ptr<const Pipeline>& p) { collect_provides(p->steps, names); },
               },
               element.handle());
  }
}

// Analysis and meta-analysis passes invalidate nothing. Transformation, control-flow and composite
// passes add their own lists.
void Pipeline::collect_invalidates(std::span<const PassListElement> steps, NameSet& names) {
  for (const PassListElement& element : steps) {
    poll_interrupt(kPassElementUnits);
    std::visit(Overloaded{
                   [&](const std::shared_ptr<const AnalysisPass>&) {},
                   [&](const std::shared_ptr<const MetaAnalysisPass>&) {},
                   [&](const std::shared_ptr<const Pipeline>& p) { collect_invalidates(p->steps, names); },
                   [&](const auto& pass) { add_all(pass->invalidates(), names); },
               },
               element.handle());
  }
}

}  // namespace qvm
