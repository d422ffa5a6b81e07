#include "io/constraint_text.hpp"

#include "io/expression_text.hpp"
#include "io/number_format.hpp"
#include "io/variable_names.hpp"

namespace qvm {
namespace {

void write_relation(std::string& out, Comparator comparator, double rhs) {
  out += ' ';
  out += comparator_text(comparator);
  out += ' ';
  if (rhs == 0.0) {
    out += '0';
  } else {
    append_float(out, rhs);
  }
}

void write_entry(std::string& out, const ConstraintParts& entry, const VariableNames* names) {
  out += entry.name;
  out += ": ";
  if (names != nullptr) {
    write_constraint_text(out, *entry.lhs, entry.comparator, entry.rhs, *names);
  } else {
    write_constraint_text(out, *entry.lhs, entry.comparator, entry.rhs);
  }
}

}  // namespace

void write_constraint_text(std::string& out, const Expression& lhs, Comparator comparator, double rhs) {
  write_expression_text(out, lhs);
  write_relation(out, comparator, rhs);
}

void write_constraint_text(std::string& out, const Expression& lhs, Comparator comparator, double rhs,
                           const VariableNames& names) {
  write_expression_text(out, lhs, names);
  write_relation(out, comparator, rhs);
}

std::string constraint_text(const Expression& lhs, Comparator comparator, double rhs) {
  std::string text;
  write_constraint_text(text, lhs, comparator, rhs);
  return text;
}

void write_collection_text(std::string& out, std::span<const ConstraintParts> entries,
                           const VariableNames* names) {
  if (entries.empty()) {
    out += "{}";
    return;
  }
  if (entries.size() == 1) {
    out += '{';
    write_entry(out, entries.front(), names);
    out += '}';
    return;
  }
  out += "{\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += "  ";
    write_entry(out, entries[i], names);
    out += ',';
  }
  out += "\n}";
}

}  // namespace qvm
