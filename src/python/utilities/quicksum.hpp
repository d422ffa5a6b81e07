// quicksum(iterable, start=None): sums variables, expressions and numbers
// into one expression edited in place.
#pragma once

#include "python/binding/ref.hpp"

namespace qvm::py {

PyMethodDef& quicksum_entry();

}  // namespace qvm::py
