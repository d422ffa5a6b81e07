/*
 * Raises ValueError for capsules carrying none of a class's accepted names.
 */
#include "python/binding/capsule.hpp"

namespace qvm::py {

[[noreturn]] void throw_unexpected_capsule() {
  throw_error(PyExc_ValueError, "input is an unexpected capsule type.");
}

}  // namespace qvm::py
