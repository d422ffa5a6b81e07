// A sample given by variable names, turned into values by variable id: the
// form Expression::evaluate and the solution code read.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/id_values.hpp"

namespace qvm {

// One entry of a sample keyed by name.
struct NamedValue {
  std::string_view name;
  double value;
};

// The value of every variable of the environment by id (covering the ids
// below next_idx; ids without a variable read 0.0). Entries are taken in order, so a name given twice
// keeps the later value; names the environment lacks are ignored. An
// InvertedBinary variable takes 1 - its partner's value, whatever the entry
// under its own name. A variable (or partner) without a value, walking the
// environment in its order, throws ModelError(VariableNotExisting, name);
// a partner that is gone throws it with the partner's id.
IdValues values_from_named_sample(const Environment& env, std::span<const NamedValue> entries);

// The value of `e` at a sample given by names, read as values_from_named_sample
// reads it. A term over a variable that `env` no longer holds (one a model's
// substitution removed) throws ModelError(VariableNotExisting, id) rather than
// counting as 0. The caller holds the expression's lock, then the environment's.
double evaluate_named_sample(const Expression& e, const Environment& env, std::span<const NamedValue> entries);

}  // namespace qvm
