// The built-in pass and analysis classes and their artifact classes.
#pragma once

#include "python/transform/builtin_pass_class.hpp"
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

namespace qvm::py {

Class<NativePassPayload<BinarySpinPass>>& PyBinarySpinPass();
Class<ArtifactPayload<BinarySpinArtifact>>& PyBinarySpinPassArtifact();
Class<NativePassPayload<ChangeSensePass>>& PyChangeSensePass();
Class<ArtifactPayload<ChangeSenseArtifact>>& PyChangeSensePassArtifact();
Class<NativePassPayload<ReduceInvertedBinaryPass>>& PyReduceInvertedBinaryPass();
Class<ArtifactPayload<EmptyArtifact>>& PyReduceInvertedBinaryPassArtifact();
Class<NativePassPayload<IntegerToBinaryPass>>& PyIntegerToBinaryPass();
Class<ArtifactPayload<IntegerToBinaryArtifact>>& PyIntegerToBinaryArtifact();
Class<NativePassPayload<GeToLeConstraintsPass>>& PyGeToLeConstraintsPass();
Class<ArtifactPayload<EmptyArtifact>>& PyGeToLeConstraintsArtifact();
Class<NativePassPayload<LeToEqConstraintsPass>>& PyLeToEqConstraintsPass();
Class<ArtifactPayload<LeToEqConstraintsArtifact>>& PyLeToEqConstraintsArtifact();
Class<NativePassPayload<EqualityConstraintsToQuadraticPenaltyPass>>&
PyEqualityConstraintsToQuadraticPenaltyPass();
Class<ArtifactPayload<EmptyArtifact>>& PyEqualityConstraintsToQuadraticPenaltyArtifact();

Class<NativePassPayload<CheckModelSpecsAnalysis>>& PyCheckModelSpecsAnalysis();
Class<NativePassPayload<SpecsAnalysis>>& PySpecsAnalysis();
Class<NativePassPayload<MinValueForConstraintAnalysis>>& PyMinValueForConstraintAnalysis();
Class<NativePassPayload<MaxBiasAnalysis>>& PyMaxBiasAnalysis();

}  // namespace qvm::py
