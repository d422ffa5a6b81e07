/*
 * Produces a model's wrapped listing and its one-line representation. write_model_text drives one
 * LineWrapWriter through the header, the sense and objective, and then the "Subject To", "Bounds"
 * and per-type sections. Each section is opened by a new line and its title, and indented by
 * kIndentStep until it ends. write_model_expression writes any expression term by term through the
 * writer. One VariableNames, built from the model's environment, serves every section.
 */
#include "io/model_text.hpp"

#include <vector>

#include "core/model.hpp"
#include "core/vtype.hpp"
#include "io/constraint_text.hpp"
#include "io/expression_text.hpp"
#include "io/line_wrap_writer.hpp"
#include "util/number_format.hpp"
#include "io/variable_names.hpp"

namespace qvm {
namespace {

constexpr std::size_t kIndentStep = 2;

// Reuses the caller's scratch string for the number text instead of making a new one each time.
void write_number(LineWrapWriter& writer, std::string& scratch, double value) {
  scratch.clear();
  append_float(scratch, value);
  writer.write(scratch);
}

// Each constraint under its own name, which after an in-place replacement
// may differ from its key (the collection text shows keys).
void write_constraints(LineWrapWriter& writer, const ConstraintCollection& constraints,
                       const VariableNames& names) {
  // A model with no constraints gets no "Subject To" section at all.
  if (constraints.empty()) return;
  writer.new_line();
  writer.write("Subject To");
  writer.indent_more(kIndentStep);
  writer.new_line();
  std::string scratch;
  bool first = true;
  for (const auto& [key, constraint] : constraints) {
    // The first constraint follows the section's own new line, and each later one starts a line of
    // its own.
    if (!first) writer.new_line();
    first = false;
    scratch.assign(constraint.name()).append(": ");
    writer.write(scratch);
    // Wrapped lines of a long constraint are indented deeper than its name.
    writer.indent_more(kIndentStep);
    write_model_expression(writer, constraint.lhs(), names);
    writer.write_spaced(comparator_text(constraint.comparator()));
    write_number(writer, scratch, constraint.rhs());  // no zero rule here: -0.0 reads "-0"
    writer.indent_less(kIndentStep);
  }
  writer.indent_less(kIndentStep);
}

// Lists only integer and real variables. The bounds "0 <= x <= 5", "0 <= x" and "x <= 5" show only
// the bounds that hold a value. With no bound at all the line reads "x unbounded".
void write_bounds(LineWrapWriter& writer, const Environment& environment) {
  bool any = false;
  std::string scratch;
  for (const auto& [id, data] : environment.variables()) {
    if (data.vtype != Vtype::Integer && data.vtype != Vtype::Real) continue;
    if (!any) {
      writer.new_line();
      writer.write("Bounds");
      writer.indent_more(kIndentStep);
      writer.new_line();
      any = true;
    } else {
      writer.new_line();
    }
    const Bound& lower = data.bounds.lower;
    const Bound& upper = data.bounds.upper;
    if (lower.is_value()) {
      write_number(writer, scratch, lower.value);
      writer.write_spaced("<=");
    }
    writer.write(data.name);
    if (upper.is_value()) {
      writer.write_spaced("<=");
      write_number(writer, scratch, upper.value);
    } else if (!lower.is_value()) {
      writer.separator();
      writer.write("unbounded");
    }
  }
  if (any) writer.indent_less(kIndentStep);
}

void write_type_sections(LineWrapWriter& writer, const Environment& environment) {
  // Gives one section per vtype, in code order, walking the variables once per type. A type with
  // no variables gets no section.
  for (int code = 0; code < kVtypeCount; ++code) {
    const auto vtype = static_cast<Vtype>(code);
    bool any = false;
    for (const auto& [id, data] : environment.variables()) {
      if (data.vtype != vtype) continue;
      if (!any) {
        writer.new_line();
        writer.write(vtype_text(vtype));
        writer.indent_more(kIndentStep);
        writer.new_line();
        any = true;
      } else {
        // A space between names, a new line once the line is full.
        writer.separator();
      }
      writer.write(data.name);
    }
    if (any) writer.indent_less(kIndentStep);
  }
}

}  // namespace

// When the names passed in do not cover the expression's environment, names are built from that
// environment and the call is repeated with them.
void write_model_expression(LineWrapWriter& writer, const Expression& expression, const VariableNames& held) {
  if (!held.covers(expression.env())) {
    const VariableNames own(expression.env());
    write_model_expression(writer, expression, own);
    return;
  }
  const VariableNames& names = held;
  if (const auto& higher = expression.higher_order()) {
    std::vector<std::string_view> factors;
    for (const auto& [key, coefficient] : higher->entries()) {
      // Zero coefficients are skipped here, because the writer leaves that to its caller. factors
      // is reused from term to term.
      if (coefficient == 0.0) continue;
      factors.clear();
      for (const VarId id : key) factors.push_back(names.name(id));
      writer.write_term(coefficient, factors);
    }
  }
  if (const auto& quadratic = expression.quadratic()) {
    quadratic->for_each([&](VarId row, VarId column, double coefficient) {
      if (coefficient == 0.0) return;
      writer.write_term(coefficient, {names.name(row), names.name(column)});
    });
  }
  for (const OneVarTerm& term : expression.linear().terms()) {
    if (term.bias == 0.0) continue;
    writer.write_term(term.bias, {names.name(term.idx)});
  }
  // Ends with the offset and resets the writer for the next expression.
  writer.finish_expression(expression.offset());
}

void write_model_text(std::string& out, const Model& model) {
  const VariableNames names(model.env());
  LineWrapWriter writer;
  std::string header = "Model: ";
  header.append(model.name());
  writer.write(header);
  writer.new_line();
  writer.write(sense_text(model.sense()));
  writer.indent_more(kIndentStep);
  writer.new_line();
  write_model_expression(writer, model.objective(), names);
  writer.indent_less(kIndentStep);
  write_constraints(writer, model.constraints(), names);
  write_bounds(writer, names.environment());
  write_type_sections(writer, names.environment());
  // An empty out takes the writer's buffer by moving it. Otherwise the text is appended after what
  // out already holds.
  if (out.empty()) {
    out = writer.take();
  } else {
    out += writer.text();
  }
}

std::string model_text(const Model& model) {
  std::string text;
  write_model_text(text, model);
  return text;
}

// The name and sense are written bare, without quotes. The objective and constraints use the same
// names as the listing.
void write_model_repr(std::string& out, const Model& model) {
  const VariableNames names(model.env());
  out += "Model(name=";
  out += model.name();
  out += ", sense=";
  out += sense_text(model.sense());
  out += ", objective=";
  write_expression_text(out, model.objective(), names);
  out += ", constraints=";
  write_collection_text(out, model.constraints(), &names);
  out += ')';
}

std::string model_repr(const Model& model) {
  std::string text;
  write_model_repr(text, model);
  return text;
}

}  // namespace qvm
