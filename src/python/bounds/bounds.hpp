// PyBounds: an immutable, shared pair of a lower and an upper bound, and the
// conversion of one bound argument (BoundArg).
#pragma once

#include <cstdint>

#include "core/bounds.hpp"
#include "python/binding/class.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

enum class BoundsForm : std::uint8_t { Resolved = 0, Lazy = 1 };

// Sides use the requested-bound encoding (value, unbounded, not given); a
// Resolved record never holds "not given". Never changed after creation.
struct BoundsRecord {
  BoundsForm form = BoundsForm::Lazy;
  Bound lower = Bound::not_given();
  Bound upper = Bound::not_given();
};

using BoundsHandle = SharedHandle<BoundsRecord>;

struct BoundsPayload {
  BoundsHandle handle;
};

Class<BoundsPayload>& PyBounds();

Ref create_bounds_object(const BoundsRecord& record);
// A PyBounds or an object whose `_b` holds one; else TypeError "Expected (Py)Bounds".
BoundsHandle extract_bounds(PyObject* object);

// BoundArg::extract: the class PyUnbounded (or an instance) is unbounded,
// None not given, a number a value; else PyQuorvelModelError
// "Expected float, None, or 'Unbounded'".
Bound extract_bound_arg(PyObject* object);

}  // namespace qvm::py
