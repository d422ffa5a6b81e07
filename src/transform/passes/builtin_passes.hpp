// Every built-in pass and analysis: the headers of the types and ids that
// the rows of builtin_passes.def name.
#pragma once

#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/check_model_specs.hpp"
#include "transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "transform/passes/ge_to_le_constraints.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq_constraints.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/reduce_inverted_binary.hpp"
#include "transform/passes/specs_analysis.hpp"
