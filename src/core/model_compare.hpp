// Content equality of two models, across environments.
#pragma once

namespace qvm {

class Model;

// True when the environments hold equal variables (by name, type and
// bounds), the objectives have equal terms by variable names, both hold
// constraints under the same keys with left-hand sides equal by names and
// equal right-hand sides and comparators, and the senses are equal. Names,
// the constraints' own names and metadata are not compared. The callers hold
// both models' reader locks.
bool models_equal_contents(const Model& a, const Model& b);

}  // namespace qvm
