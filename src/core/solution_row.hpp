// One sample of a solution as a solution of its own.
#pragma once

#include <cstddef>

#include "core/solution.hpp"

namespace qvm {

// The sample at `row` with everything it carries (values, count, energies,
// flags), the timing and the sense. A row past the samples throws
// ModelError::IndexOutOfBounds "{row}, is {samples}".
Solution single_sample(const Solution& solution, std::size_t row);

}  // namespace qvm
