// Texts of constraints and constraint collections (the same in every mode):
// "x + 2 y <= 5" and "{c1: x + y <= 1}" or one entry per line.
//
// The printers read a constraint as its three parts, so they serve every
// holder of constraints alike.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/comparator.hpp"

namespace qvm {

class Expression;
class VariableNames;

struct ConstraintParts {
  std::string_view name;  // the collection key
  const Expression* lhs;
  Comparator comparator;
  double rhs;
};

// "{lhs} {comparator} {rhs}"; a right-hand side equal to 0 (either sign)
// reads "0".
void write_constraint_text(std::string& out, const Expression& lhs, Comparator comparator, double rhs);
void write_constraint_text(std::string& out, const Expression& lhs, Comparator comparator, double rhs,
                           const VariableNames& names);
std::string constraint_text(const Expression& lhs, Comparator comparator, double rhs);

// "{}" when empty, "{name: text}" for one entry, and otherwise "{\n", one
// "  name: text," line per entry, "\n}". `names` is the environment the
// constraints share (its reader lock is held), or null to look each up.
void write_collection_text(std::string& out, std::span<const ConstraintParts> entries,
                           const VariableNames* names = nullptr);

}  // namespace qvm
