// The text of an expression ("x^2 + 2.5 x y - z + 1"), the same in every
// rendering mode. The caller holds the expression's reader lock; the
// environment's reader lock is taken here for the names.
#pragma once

#include <string>

namespace qvm {

class Expression;
class VariableNames;

// Appends the text. A term whose variable is gone from the environment is an
// internal fault.
void write_expression_text(std::string& out, const Expression& expression);
// The same with the names of an environment whose reader lock is already held
// (an expression of another environment is read through its own).
void write_expression_text(std::string& out, const Expression& expression, const VariableNames& names);
std::string expression_text(const Expression& expression);

}  // namespace qvm
