#include "translate/lp/writer.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/expression_iter.hpp"
#include "core/id_table.hpp"
#include "error/model_error.hpp"
#include "translate/number_text.hpp"
#include "translate/text_scan.hpp"
#include "translate/variable_names.hpp"
#include "util/number_format.hpp"
#include "util/unicode.hpp"

namespace qvm::translate::lp {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

// Items of an objective or left-hand side: a sign ('+', '-' or none) and a
// body; a line holds as many as fit in this many bytes.
constexpr std::size_t kLineBytes = 88;

// Section words a lone name on a line would be taken for.
constexpr std::array<std::string_view, 22> kReservedNames = {
    "MINIMIZE", "MINIMUM",  "MIN",      "MAXIMIZE", "MAXIMUM",  "MAX",      "ST",     "BOUNDS",
    "BOUND",    "GENERALS", "GENERAL",  "GEN",      "INTEGERS", "BINARIES", "BINARY", "BIN",
    "END",      "SOS",      "SCENARIO", "SEMI",     "SEMIS",    "FREE"};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A variable name reads back as itself when the tokenizer takes it as one
// identifier and no line holding it alone is a section header.
bool lp_variable_name_ok(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name.front())) return false;
  bool letters_only = true;
  for (char c : name) {
    if (is_ascii_letter(c)) continue;
    if (!(c >= '0' && c <= '9') && c != '_') return false;
    letters_only = false;
  }
  // Names are ASCII here; section words are letters only, none longer than
  // eight.
  if (!letters_only || name.size() > 8) return true;
  char upper[8];
  for (std::size_t i = 0; i < name.size(); ++i)
    upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? name[i] - 32 : name[i];
  const std::string_view folded(upper, name.size());
  for (std::string_view word : kReservedNames) {
    if (folded == word) return false;
  }
  return true;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Constraint names end at the first ':' and may not hold what splits a
// line: white space, comments, comparison characters.
bool lp_constraint_name_ok(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const unicode::Decoded d = unicode::decode_at(name, pos);
    const char32_t c = d.code_point;
    if (c == unicode::kInvalidCodePoint || is_control(c) || unicode::is_white_space(c) || c == ':' ||
        c == '\\' || c == '<' || c == '>' || c == '=') {
      return false;
    }
    pos += d.length;
  }
  return true;
}

// The model name stands in a comment up to the next ':' and is trimmed.
bool lp_model_name_ok(std::string_view name) {
  if (trim(name).size() != name.size()) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const unicode::Decoded d = unicode::decode_at(name, pos);
    if (d.code_point == unicode::kInvalidCodePoint || is_control(d.code_point) || d.code_point == ':')
      return false;
    pos += d.length;
  }
  return true;
}

struct Item {
  std::uint32_t offset = 0;  // body in the writer's scratch text
  std::uint32_t length = 0;
  char sign = 0;

  std::size_t raw_length() const { return length + (sign != 0 ? 1 : 0); }
};

class LpWriter {
 public:
  explicit LpWriter(const Model& model) : model_(model), lock_(model.env().read()), env_(*lock_) {}

  std::string run() {
    refuse_inverted_binaries();
    if (!lp_model_name_ok(model_.name())) {
      fail("the model name '" + model_.name() + "' cannot be written to an LP file");
    }
    out_ += "\\ Model ";
    out_ += model_.name();
    out_ += "\n\\ Problem name: ";
    out_ += model_.name();
    out_ += "\n\n";
    out_ += model_.sense() == Sense::Max ? "Maximize\n" : "Minimize\n";
    objective();
    constraints();
    bounds();
    type_blocks();
    out_ += "End";
    return out_.take();
  }

 private:
  void refuse_inverted_binaries() {
    for (const auto& [id, data] : env_.variables()) {
      if (data.vtype == Vtype::InvertedBinary)
        fail("LP files cannot contain variables of type INVERTEDBINARY");
    }
  }

  // The record of an id; a missing id throws VariableNotExisting.
  VarData record(VarId id) const { return env_.var_data(id); }

  // The name of an id, checked once.
  std::string_view name(VarId id) {
    if (checked_.get(id)) return names_[id];
    return variable(id).name;
  }

  // The record of an id, its name checked once.
  VarData variable(VarId id) {
    const VarData data = record(id);
    char& checked = checked_.at(id);
    if (!checked) {
      if (!lp_variable_name_ok(data.name))
        fail("the variable name '" + std::string(data.name) + "' cannot be written to an LP file");
      checked = 1;
    }
    return data;
  }

  static void check_finite(double value) {
    if (!std::isfinite(value))
      fail("cannot write the non-finite coefficient " + float_to_text(value) + " to an LP file");
  }

  void begin_body() { body_start_ = scratch_.size(); }

  void end_body(char sign) {
    items_.push_back(Item{static_cast<std::uint32_t>(body_start_),
                          static_cast<std::uint32_t>(scratch_.size() - body_start_), sign});
  }

  void word_item(std::string_view word, char sign = 0) {
    begin_body();
    scratch_ += word;
    end_body(sign);
  }

  // "{c} {name}" for the first term of its kind, "+{c} {name}" after.
  void coefficient_body(double c, bool first, char& sign) {
    check_finite(c);
    sign = c < 0 ? '-' : (first ? 0 : '+');
    begin_body();
    append_plain_number(scratch_, std::fabs(c));
  }

  // The items of an expression; `objective` doubles the quadratic
  // coefficients and closes the block with "] / 2".
  void expression_items(const Expression& e, bool objective) {
    items_.clear();
    scratch_.clear();
    if (e.higher_order() && e.higher_order()->any_nonzero()) {
      fail("cannot create an LP file from a model with higher order terms");
    }
    bool any_quadratic = false;
    if (e.quadratic()) {
      e.quadratic()->for_each([&](VarId a, VarId b, double c) {
        if (c == 0.0) return;
        if (!any_quadratic) word_item("[");
        char sign = 0;
        coefficient_body(objective ? c + c : c, !any_quadratic, sign);
        scratch_ += ' ';
        scratch_ += name(a);
        scratch_ += " * ";
        scratch_ += name(b);
        end_body(sign);
        any_quadratic = true;
        if (objective) mark_objective(a), mark_objective(b);
      });
      if (any_quadratic) word_item(objective ? "] / 2" : "]");
    }
    const std::size_t separator = items_.size();
    if (any_quadratic) word_item("", '+');
    bool first_linear = true;
    for (const OneVarTerm& t : e.linear().terms()) {
      if (t.bias == 0.0) continue;
      char sign = 0;
      coefficient_body(t.bias, first_linear, sign);
      scratch_ += ' ';
      scratch_ += name(t.idx);
      end_body(sign);
      first_linear = false;
      if (objective) mark_objective(t.idx);
    }
    if (objective) {
      for (VarId id : constraint_variables_) {
        if (in_objective_.get(id)) continue;
        begin_body();
        scratch_ += "0 ";
        scratch_ += name(id);
        end_body('+');
      }
    }
    // The block's "+" goes when no linear item follows, and before a "+"
    // of a zero entry, so that "+ +" never appears. Before a negative item
    // it stays in the objective, where a line may end in it; on one line
    // the two signs merge into "-" when written.
    separator_ = kNoSeparator;
    if (any_quadratic) {
      const bool last = items_.size() == separator + 1;
      const char next_sign = last ? 0 : items_[separator + 1].sign;
      if (last || next_sign == '+' || (next_sign == '-' && !objective)) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(separator));
      } else {
        separator_ = separator;
      }
    }
    if (e.offset() != 0.0) {
      check_finite(e.offset());
      begin_body();
      append_plain_number(scratch_, std::fabs(e.offset()));
      end_body(e.offset() < 0 ? '-' : '+');
    }
  }

  void mark_objective(VarId id) {
    in_objective_.at(id) = 1;
  }

  void append_item(const Item& item) {
    if (item.sign != 0) {
      out_ += item.sign;
      if (item.length != 0) out_ += ' ';
    }
    out_ += scratch_.view().substr(item.offset, item.length);
  }

  // Line breaks by item length: an item joins the line while the line (its
  // joining blanks counted) and the item take at most kLineBytes bytes; the
  // blank that would join the item is not counted.
  template <typename Length, typename Emit>
  static void wrap(std::size_t count, Length length, Emit emit_line) {
    std::size_t line_start = 0, line_length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = length(i);
      if (i > line_start && line_length + n > kLineBytes) {
        emit_line(line_start, i);
        line_start = i;
        line_length = 0;
      }
      line_length += (i > line_start ? 1 : 0) + n;
    }
    if (count > line_start) emit_line(line_start, count);
  }

  // The block's "+" merges into a "-" that follows it on the same line.
  bool merges_into_next(std::size_t i, std::size_t line_end) const {
    return i == separator_ && i + 1 < line_end && items_[i + 1].sign == '-';
  }

  void objective() {
    collect_constraint_variables();
    expression_items(model_.objective(), true);
    out_.reserve(2 * (scratch_.size() + 2 * items_.size()) + 32 * model_variables_.size());
    bool first_line = true;
    wrap(
        items_.size(), [&](std::size_t i) { return items_[i].raw_length(); },
        [&](std::size_t begin, std::size_t end) {
          if (!first_line) out_ += '\n';
          first_line = false;
          for (std::size_t i = begin; i < end; ++i) {
            if (merges_into_next(i, end)) continue;
            out_ += ' ';
            append_item(items_[i]);
          }
        });
    out_ += '\n';
  }

  void collect_constraint_variables() {
    ModelVariableLists lists = model_variable_lists(model_, names_);
    model_variables_ = std::move(lists.model);
    constraint_variables_ = std::move(lists.constraints);
  }

  void constraints() {
    out_ += "Subject To\n";
    bool first = true;
    for (const auto& [key, constraint] : model_.constraints()) {
      if (!lp_constraint_name_ok(key))
        fail("the constraint name '" + std::string(key) + "' cannot be written to an LP file");
      if (!std::isfinite(constraint.rhs())) {
        fail("cannot write the non-finite right-hand side " + float_to_text(constraint.rhs()) +
             " of constraint '" + std::string(key) + "' to an LP file");
      }
      expression_items(constraint.lhs(), false);
      if (!first) out_ += '\n';
      first = false;
      out_ += ' ';
      out_ += key;
      out_ += ": ";
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out_ += ' ';
        append_item(items_[i]);
      }
      switch (constraint.comparator()) {
        case Comparator::Eq:
          out_ += " = ";
          break;
        case Comparator::Le:
          out_ += " <= ";
          break;
        case Comparator::Ge:
          out_ += " >= ";
          break;
      }
      append_plain_number(out_, constraint.rhs());
    }
    out_ += '\n';
  }

  void bounds() {
    out_ += "Bounds\n";
    bool first = true;
    for (const auto& [id, data] : env_.variables()) {
      if (data.vtype == Vtype::Spin) fail("LP files cannot contain variables of type SPIN");
      if (data.vtype != Vtype::Integer && data.vtype != Vtype::Real) continue;
      const std::string_view name = variable(id).name;
      if (!first) out_ += '\n';
      first = false;
      out_ += ' ';
      const Bound& lower = data.bounds.lower;
      const Bound& upper = data.bounds.upper;
      if (lower.is_unbounded() && upper.is_unbounded()) {
        out_ += name;
        out_ += " free";
      } else if (upper.is_unbounded()) {
        out_ += name;
        out_ += " >= ";
        append_plain_number(out_, lower.value);
      } else {
        // An unbounded lower side is written "-inf", which reads back as one.
        if (lower.is_unbounded()) {
          out_ += "-inf";
        } else {
          append_plain_number(out_, lower.value);
        }
        out_ += " <= ";
        out_ += name;
        out_ += " <= ";
        append_plain_number(out_, upper.value);
      }
    }
    out_ += '\n';
  }

  void name_block(const std::vector<std::string_view>& names) {
    bool first_line = true;
    wrap(
        names.size(), [&](std::size_t i) { return names[i].size(); },
        [&](std::size_t begin, std::size_t end) {
          if (!first_line) out_ += '\n';
          first_line = false;
          for (std::size_t i = begin; i < end; ++i) {
            if (i > begin) out_ += ' ';
            out_ += names[i];
          }
        });
  }

  void type_blocks() {
    std::vector<std::string_view> binaries, generals;
    for (VarId id : model_variables_) {
      const Vtype vtype = names_.vtype(id);
      if (vtype == Vtype::Spin) fail("LP files cannot contain variables of type SPIN");
      if (vtype == Vtype::Binary) binaries.push_back(name(id));
      if (vtype == Vtype::Integer) generals.push_back(name(id));
    }
    if (!binaries.empty()) {
      out_ += "Binaries\n ";
      name_block(binaries);
      out_ += '\n';
    }
    if (!generals.empty()) {
      out_ += "Generals\n ";
      name_block(generals);
    }
    out_ += '\n';
  }

  const Model& model_;
  std::vector<VarId> model_variables_;
  ArcEnv::ReadLock lock_;
  const Environment& env_;
  TextBuffer out_;
  TextBuffer scratch_;
  std::vector<Item> items_;
  std::size_t body_start_ = 0;
  static constexpr std::size_t kNoSeparator = SIZE_MAX;
  std::size_t separator_ = kNoSeparator;  // index of the block's "+" kept in items_
  std::vector<VarId> constraint_variables_;
  // Flags by id, sized by the environment's variables.
  IdTable<char> in_objective_{env_.next_idx(), env_.num_variables()};
  IdTable<char> checked_{env_.next_idx(), env_.num_variables()};
  VariableNames names_{env_};
};

}  // namespace

std::string lp_write_model(const Model& model) { return LpWriter(model).run(); }

}  // namespace qvm::translate::lp
