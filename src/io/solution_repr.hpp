// The one-line listing of every part of a solution (`repr()` of PySolution).
#pragma once

#include <string>

namespace qvm {

class Solution;

// "Solution(samples=[[1, 0]], obj_values=None, raw_energies=[1.5], counts=[2],
// constraints=[], variable_bounds=[], feasible=None, runtime=None,
// n_samples=2, variable_names=[x, y], sense=Minimize)". Flag maps are listed
// in their own (unspecified) order; a bound flag a column lacks is "None".
std::string solution_repr_text(const Solution& solution);

}  // namespace qvm
