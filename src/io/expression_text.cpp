/*
 * Renders an expression by walking its higher-order, quadratic and linear terms, in that order,
 * through an ExpressionTextBuilder, and finishes with the offset. Names come from a VariableNames
 * for the expression's environment. The one-argument form builds one. The two-argument form uses
 * the held names when they cover the environment and otherwise falls back to the one-argument
 * form.
 */
#include "io/expression_text.hpp"

#include "core/expression.hpp"
#include "io/expression_text_builder.hpp"
#include "io/variable_names.hpp"

namespace qvm {

void write_expression_text(std::string& out, const Expression& expression) {
  const VariableNames names(expression.env());
  write_expression_text(out, expression, names);
}

void write_expression_text(std::string& out, const Expression& expression, const VariableNames& held) {
  if (!held.covers(expression.env())) {
    write_expression_text(out, expression);
    return;
  }
  const VariableNames& names = held;
  ExpressionTextBuilder builder(out);

  // Higher-order terms first, in the order of their keys; each distinct
  // variable once, with "^count" when repeated (keys are sorted, so repeats
  // are adjacent).
  if (const auto& higher = expression.higher_order()) {
    builder.begin_kind();
    for (const auto& [key, coefficient] : higher->entries()) {
      // Zero coefficients are skipped in every kind, so they never reach the builder.
      if (coefficient == 0.0) continue;
      builder.begin_term(coefficient);
      // For example, the key [3, 3, 5] gives a run of 2 for id 3 and then 1 for id 5, printing
      // "a^2 b" for names a and b.
      for (std::size_t i = 0; i < key.size();) {
        std::size_t run = 1;
        while (i + run < key.size() && key[i + run] == key[i]) ++run;
        if (i > 0) builder.variable_text(" ");
        builder.variable_text(names.name(key[i]));
        if (run > 1) {
          builder.variable_text("^");
          builder.variable_text(static_cast<std::uint64_t>(run));
        }
        i += run;
      }
      builder.end_term();
    }
  }

  if (const auto& quadratic = expression.quadratic()) {
    builder.begin_kind();
    quadratic->for_each([&](VarId row, VarId column, double coefficient) {
      if (coefficient == 0.0) return;
      builder.begin_term(coefficient);
      builder.variable_text(names.name(row));
      // A diagonal entry prints as the square of its one variable.
      if (row == column) {
        builder.variable_text("^2");
      } else {
        builder.variable_text(" ");
        builder.variable_text(names.name(column));
      }
      builder.end_term();
    });
  }

  // The linear kind is always begun, even with no terms. The builder receives the offset last,
  // through finish.
  builder.begin_kind();
  for (const OneVarTerm& term : expression.linear().terms()) {
    if (term.bias == 0.0) continue;
    builder.begin_term(term.bias);
    builder.variable_text(names.name(term.idx));
    builder.end_term();
  }

  builder.finish(expression.offset());
}

std::string expression_text(const Expression& expression) {
  std::string text;
  write_expression_text(text, expression);
  return text;
}

}  // namespace qvm
