#include "transform/if_else_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "error/internal_fault.hpp"
#include "util/text_case_width.hpp"

namespace qvm {

namespace {

std::vector<std::string> to_list(const NameSet& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// The text split at every "\n", empty pieces kept (an empty text is one
// empty line).
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void trim_trailing_blanks(std::string& line) {
  const std::size_t end = line.find_last_not_of(' ');
  line.erase(end == std::string::npos ? 0 : end + 1);
}

// The text followed by spaces up to `columns` display columns.
std::string pad_to(std::string text, std::size_t columns) {
  const std::size_t width = unicode::display_width(text);
  if (width < columns) text.append(columns - width, ' ');
  return text;
}

// Whether the steps show the tree of an if-else pass, directly or in a
// pipeline at any depth. A pipeline shared by several places is looked into
// once, so the walk stays linear in the distinct pipelines.
bool shows_if_else(std::span<const PassListElement> steps, std::unordered_set<const Pipeline*>& seen) {
  for (const PassListElement& step : steps) {
    if (const auto* pipeline = step.get_if<Pipeline>()) {
      if (seen.insert(pipeline->get()).second && shows_if_else((*pipeline)->steps, seen)) return true;
    } else if (step.object()->as<IfElsePass>() != nullptr) {
      return true;
    }
  }
  return false;
}

bool shows_if_else(std::span<const PassListElement> steps) {
  std::unordered_set<const Pipeline*> seen;
  return shows_if_else(steps, seen);
}

// W: the largest byte length of the then-lines as they are. A then-branch
// that shows another if-else tree is measured in display columns without
// the blanks its lines end in (which are dropped): that tree's dash run
// takes three bytes a column and its mark line ends in padding, so bytes
// would make the text grow by a factor per level of nesting, and columns
// of what is shown grow it by a few columns.
std::size_t then_width(std::vector<std::string>& then_lines, bool nested_tree) {
  std::size_t width = 0;
  for (auto& line : then_lines) {
    if (nested_tree) {
      trim_trailing_blanks(line);
      width = std::max(width, unicode::display_width(line));
    } else {
      width = std::max(width, line.size());
    }
  }
  return width;
}

// "└" on the last row or before an empty line, "├" otherwise; nothing for
// an empty line.
std::string_view connector(const std::vector<std::string>& lines, std::size_t row) {
  if (lines[row].empty()) return "";
  const bool last = row + 1 == lines.size() || lines[row + 1].empty();
  return last ? "└" : "├";
}

// How many if-else passes of the process took a default name.
std::atomic<std::uint64_t> unnamed_count{0};

std::string default_name(std::uint64_t number) { return "if-else-" + std::to_string(number); }

}  // namespace

std::shared_ptr<const IfElsePass> IfElsePass::create(std::optional<std::string> name,
                                                     std::shared_ptr<const IfElseCondition> condition,
                                                     PassList then, PassList otherwise) {
  check_nesting(name ? *name : default_name(unnamed_count.load()), nesting_of(then, otherwise));
  if (!name) name = default_name(unnamed_count.fetch_add(1));
  return std::make_shared<const IfElsePass>(std::move(*name), std::move(condition), std::move(then),
                                            std::move(otherwise));
}

IfElsePass::IfElsePass(std::string name, std::shared_ptr<const IfElseCondition> condition, PassList then,
                       PassList otherwise)
    : name_(std::move(name)),
      condition_(std::move(condition)),
      then_(std::move(then)),
      otherwise_(std::move(otherwise)) {
  if (!condition_) internal_fault("an if-else pass needs a condition");
  nesting_ = nesting_of(then_, otherwise_);
  check_nesting(name_, nesting_);
  NameSet requires_set;
  NameSet invalidates_set;
  NameSet provides_set;
  for (const auto* branch : {&then_, &otherwise_}) {
    Pipeline::collect_requires(*branch, requires_set);
    Pipeline::collect_invalidates(*branch, invalidates_set);
    Pipeline::collect_provides(*branch, provides_set);
  }
  requires_ = to_list(requires_set);
  invalidates_ = to_list(invalidates_set);
  provides_ = to_list(provides_set);
}

int IfElsePass::nesting_of(std::span<const PassListElement> then,
                           std::span<const PassListElement> otherwise) noexcept {
  return 1 + std::max(deepest_nesting(then), deepest_nesting(otherwise));
}

ControlFlowPlan IfElsePass::plan(const Model& model, const PassContext& context) const {
  if (condition_->evaluate(model, context)) return ControlFlowPlan{name_ + "-then", clone_pass_list(then_)};
  return ControlFlowPlan{name_ + "-else", clone_pass_list(otherwise_)};
}

std::string IfElsePass::render() const {
  if (then_.empty() && otherwise_.empty()) return "❔ " + name_ + " (empty)";

  std::vector<std::string> then_lines = split_lines(render_steps(then_, 0));
  std::vector<std::string> else_lines = split_lines(render_steps(otherwise_, 0));
  const std::size_t width = then_width(then_lines, shows_if_else(then_));
  const std::size_t rows = std::max(then_lines.size(), else_lines.size());
  then_lines.resize(rows);
  else_lines.resize(rows);
  for (auto& line : then_lines) line = pad_to(std::move(line), width);

  std::string out = "❔ " + name_ + " ";
  const std::size_t dash_room = width + 6;
  if (dash_room > name_.size()) {
    for (std::size_t i = name_.size(); i < dash_room; ++i) out += "─";
  }
  out += "┐\n";

  // The marks themselves are padded: the check mark to W - 1 columns after
  // "└ ", the cross mark to W columns after two blanks.
  out += "   └ ";
  out += width == 0 ? std::string("✔") : pad_to("✔", width - 1);
  out += "     ";
  out += pad_to("❌", width);
  out += "\n";

  for (std::size_t row = 0; row < rows; ++row) {
    out += "        ";
    out += connector(then_lines, row);
    out += ' ';
    out += then_lines[row];
    out += "  ";
    out += connector(else_lines, row);
    out += ' ';
    out += else_lines[row];
    if (row + 1 < rows) out += '\n';
  }
  return out;
}

}  // namespace qvm
