// Many variables of one type and bound request created in one call (an
// array of variables through PyModel.add_variables), under one writer lock,
// with consecutive ids. Every name is checked in order, exactly as creating
// the variables one by one would check it; a failure throws the error that
// one-by-one creation would meet first, and the variables before the
// refused one stay entered, as one-by-one creation leaves them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment.hpp"
#include "core/vtype.hpp"

namespace qvm {

// What every variable of a batch shares.
struct VariableTemplate {
  Vtype vtype = Vtype::Binary;
  LazyBounds bounds = LazyBounds::absent();
  // A taken name is replaced once by Environment::fallback_name, as
  // ArcEnv::add_variable_with_fallback does.
  bool with_fallback = false;
};

// The variables named `names`, in order. A name that an earlier variable of
// the batch took counts as taken. Returns the first id; the k-th name's
// variable has id first + k. Throws VariableNameInvalid, VariableExists,
// InvalidBounds, or UnsupportedOperation when the ids run out part way,
// with the variables before the refused name entered.
VarId add_variable_batch(const ArcEnv& env, std::vector<std::string> names,
                         const VariableTemplate& variables);

// The elements of a grid of extents `dims` in C order, named
// "{base}{i0}{delimiter}{i1}..." (variable_grid.hpp), as one batch. The
// element count must be within kGridElementLimit.
VarId add_variable_grid(const ArcEnv& env, const std::string& base, const std::vector<std::size_t>& dims,
                        const std::string& delimiter, const VariableTemplate& variables);

}  // namespace qvm
