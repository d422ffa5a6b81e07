// Bulk creation of variables: many new variables entered in one pass under
// one lock, with one reserve, for readers that know all their names first.
#pragma once

#include <span>
#include <string_view>

#include "core/bounds.hpp"
#include "core/environment.hpp"
#include "core/vtype.hpp"

namespace qvm {

struct VariableSpec {
  std::string_view name;
  Vtype vtype = Vtype::Real;
  LazyBounds bounds;
};

// Enters the variables with the next ids, in the given order, and returns
// the first of those ids. Checks each variable as insert_variable does, in
// order (name rules, a name already taken, bounds) and throws the first
// error VariableNameInvalid, VariableExists or InvalidBounds that one by one
// insertion would meet; the environment is then unchanged.
//
// `own_bounds_room`: variables with bounds other than their type's defaults
// expected in the environment in all once this and the batches after it are
// in (a caller entering many variables a part at a time, all with bounds);
// the room for their values is reserved at once instead of growing part by
// part, and the batch that brings the environment to that many variables
// hands back the room their values did not take (later batches do not).
VarId insert_variables(Environment& env, std::span<const VariableSpec> specs, std::size_t own_bounds_room = 0);

// As insert_variables, except that a refused variable leaves the variables
// before it entered, as one by one insertion leaves them, before its error
// is thrown.
VarId insert_variables_before_refusal(Environment& env, std::span<const VariableSpec> specs);

}  // namespace qvm
