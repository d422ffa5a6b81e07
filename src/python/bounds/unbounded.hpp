// PyUnbounded: the marker of an unbounded side of a bound.
//
// The class object itself is the marker: bound arguments read the class (or
// an instance of it) as "unbounded", and getters hand an unbounded side back
// as the class object. Instances exist only where _from_capsule made one.
#pragma once

#include "python/binding/class.hpp"

namespace qvm::py {

struct UnboundedPayload {};

Class<UnboundedPayload>& PyUnbounded();

// The class object PyUnbounded itself (a new reference), as getters return it.
Ref unbounded_marker();
// True for the class object PyUnbounded itself.
bool is_unbounded_class(PyObject* object);
// True for an instance of PyUnbounded or of a subclass.
bool is_unbounded_instance(PyObject* object);

}  // namespace qvm::py
