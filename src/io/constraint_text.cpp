/*
 * Renders a constraint as its left-hand side text, its comparator text and its right-hand side,
 * and a collection as braced "key: constraint" entries. The string-returning forms wrap the
 * appending forms.
 */
#include "io/constraint_text.hpp"

#include "core/constraint_collection.hpp"
#include "io/expression_text.hpp"
#include "util/number_format.hpp"
#include "io/variable_names.hpp"

namespace qvm {
namespace {

void write_entry(std::string& out, std::string_view key, const Constraint& constraint,
                 const VariableNames* names) {
  out += key;
  out += ": ";
  write_constraint_text(out, constraint, names);
}

}  // namespace

void write_constraint_text(std::string& out, const Constraint& constraint, const VariableNames* names) {
  // With held names the left-hand side is rendered through them; without them, the expression's
  // own environment is looked up.
  if (names != nullptr) {
    write_expression_text(out, constraint.lhs(), *names);
  } else {
    write_expression_text(out, constraint.lhs());
  }
  out += ' ';
  out += comparator_text(constraint.comparator());
  out += ' ';
  // -0.0 == 0.0 holds, so both zeros take this branch and never reach append_float.
  if (constraint.rhs() == 0.0) {
    out += '0';
  } else {
    append_float(out, constraint.rhs());
  }
}

std::string constraint_text(const Constraint& constraint) {
  std::string text;
  write_constraint_text(text, constraint);
  return text;
}

void write_collection_text(std::string& out, const ConstraintCollection& collection,
                           const VariableNames* names) {
  if (collection.empty()) {
    out += "{}";
    return;
  }
  // A single entry stays on one line; from two entries on, each gets its own indented line ending
  // in a comma, the last one included.
  if (collection.size() == 1) {
    const auto& [key, constraint] = *collection.begin();
    out += '{';
    write_entry(out, key, constraint, names);
    out += '}';
    return;
  }
  out += '{';
  for (const auto& [key, constraint] : collection) {
    out += "\n  ";
    write_entry(out, key, constraint, names);
    out += ',';
  }
  out += "\n}";
}

std::string collection_text(const ConstraintCollection& collection) {
  std::string text;
  write_collection_text(text, collection);
  return text;
}

}  // namespace qvm
