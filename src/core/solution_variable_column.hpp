// Putting the values of one variable into a solution as a column of the
// kind its type stores.
#pragma once

#include <string>
#include <vector>

#include "core/solution.hpp"
#include "core/vtype.hpp"

namespace qvm {

// Inserts (or replaces) the column `name` of the kind `vtype` stores, the
// values converted to that kind without a tolerance. An InvertedBinary
// variable has no column, so nothing is stored and false is returned.
// Throws like SampleColumn::converted and Solution::insert_column.
bool put_variable_column(Solution& solution, std::string name, Vtype vtype, std::vector<double> values);

}  // namespace qvm
