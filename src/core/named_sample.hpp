// A sample given by variable names, turned into values by variable id: the
// form Expression::evaluate and the solution code read.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/environment.hpp"

namespace qvm {

// One entry of a sample keyed by name.
struct NamedValue {
  std::string_view name;
  double value;
};

// The value of every variable of the environment, indexed by id (as long as
// the larger of the number of variables and next_idx; ids without a
// variable read 0.0). Entries are taken in order, so a name given twice
// keeps the later value; names the environment lacks are ignored. An
// InvertedBinary variable takes 1 - its partner's value, whatever the entry
// under its own name. A variable (or partner) without a value, walking the
// environment in its order, throws ModelError(VariableNotExisting, name);
// a partner that is gone throws it with the partner's id.
std::vector<double> values_from_named_sample(const Environment& env, std::span<const NamedValue> entries);

}  // namespace qvm
