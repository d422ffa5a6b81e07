/*
 * Picks one sample by filtering with a mask that is true only at `row`, so the result carries
 * exactly what Solution::filter keeps.
 */
#include "core/solution_row.hpp"

#include <string>
#include <vector>

#include "error/model_error.hpp"

namespace qvm {

Solution single_sample(const Solution& solution, std::size_t row) {
  const std::size_t n = solution.num_samples();
  if (row >= n)
    throw ModelError(ErrorKind::IndexOutOfBounds, std::to_string(row) + ", is " + std::to_string(n));
  std::vector<bool> mask(n, false);
  mask[row] = true;
  return solution.filter(mask);
}

}  // namespace qvm
