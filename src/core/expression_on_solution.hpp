// Values of an expression on the samples of a solution. Every variable of
// the expression's environment must have a column (an InvertedBinary one
// its partner's); the first without fails with VariableNotExisting.
#pragma once

#include <cstddef>
#include <vector>

#include "core/expression.hpp"
#include "core/solution.hpp"

namespace qvm {

// One value per sample, in sample order. Takes the environment's reader
// lock while the columns are looked up.
std::vector<double> evaluate_on_solution(const Expression& expression, const Solution& solution);

// The value on one sample; a row past the samples fails with
// IndexOutOfBounds.
double evaluate_on_row(const Expression& expression, const Solution& solution, std::size_t row);

}  // namespace qvm
