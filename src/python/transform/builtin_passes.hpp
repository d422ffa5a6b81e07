// The built-in pass and analysis classes, their artifact classes and the
// Python objects of analysis results.
#pragma once

#include <memory>

#include "python/transform/builtin_pass_class.hpp"
#include "transform/passes/builtin_passes.hpp"

namespace qvm::py {

// The pass and analysis classes, one per row of builtin_pass_classes.def.
#define QVM_PY_ANALYSIS(Type, Id, Result, PyClass) Class<NativePassPayload<Type>>& PyClass();
#define QVM_PY_TRANSFORMATION(Type, Id, PyClass) Class<NativePassPayload<Type>>& PyClass();
#include "python/transform/builtin_pass_classes.def"

// The Python object of an analysis result, one per result type: what
// PyPassContext.require_analysis and the analysis classes' run return.
#define QVM_PY_ANALYSIS(Type, Id, Result, PyClass) Ref result_object(std::shared_ptr<const Result> result);
#include "python/transform/builtin_pass_classes.def"

// The result classes: max-bias and min-value-for-constraint.
struct MaxBiasPayload {
  double value = 0.0;
};
struct MinValuesPayload {
  std::shared_ptr<const MinConstraintValues> values;
};
Class<MaxBiasPayload>& PyMaxBias();
Class<MinValuesPayload>& PyMinConstraintValues();

// The artifact classes of the transformations.
Class<ArtifactPayload<BinarySpinArtifact>>& PyBinarySpinPassArtifact();
Class<ArtifactPayload<ChangeSenseArtifact>>& PyChangeSensePassArtifact();
Class<ArtifactPayload<EmptyArtifact>>& PyReduceInvertedBinaryPassArtifact();
Class<ArtifactPayload<IntegerToBinaryArtifact>>& PyIntegerToBinaryArtifact();
Class<ArtifactPayload<EmptyArtifact>>& PyGeToLeConstraintsArtifact();
Class<ArtifactPayload<LeToEqConstraintsArtifact>>& PyLeToEqConstraintsArtifact();
Class<ArtifactPayload<EmptyArtifact>>& PyEqualityConstraintsToQuadraticPenaltyArtifact();

}  // namespace qvm::py
