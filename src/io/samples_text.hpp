// The text of the samples of a solution with their counts (`str()` of
// PySamplesIterator).
#pragma once

#include <string>

namespace qvm {

class Solution;

// "{\n  [1, 0]: 2,\n  [0, 1]: 1\n}": one line per sample, its values as
// Solution::sample_text writes them and its count; "{\n\n}" without samples.
std::string samples_text(const Solution& solution);

}  // namespace qvm
