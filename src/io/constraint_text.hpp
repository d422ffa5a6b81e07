// Texts of constraints and constraint collections (the same in every mode):
// "x + 2 y <= 5" and "{c1: x + y <= 1}" or one entry per line. A constraint's
// repr is its text.
//
// The caller holds the reader lock of the constraint or collection; the
// environment's reader lock is taken here unless `names` already holds it.
#pragma once

#include <string>

namespace qvm {

class Constraint;
class ConstraintCollection;
class VariableNames;

// "{lhs} {comparator} {rhs}"; a right-hand side equal to 0 (either sign)
// reads "0".
void write_constraint_text(std::string& out, const Constraint& constraint,
                           const VariableNames* names = nullptr);
std::string constraint_text(const Constraint& constraint);

// "{}" when empty, "{key: text}" for one entry, and otherwise "{\n", one
// "  key: text," line per entry, "\n}". Entries are named by their keys,
// which may differ from their constraints' own names.
void write_collection_text(std::string& out, const ConstraintCollection& collection,
                           const VariableNames* names = nullptr);
std::string collection_text(const ConstraintCollection& collection);

}  // namespace qvm
