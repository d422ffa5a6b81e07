// The registration table. To add a class:
//   1. write its accessor (`Class<Payload>& PyThing()`, see binding/toolkit.hpp)
//      and declare it in its area's header;
//   2. include that header here and put `&row<&PyThing>` into its row below.
// The row's name must equal the class spec's name (checked at start-up).
#include "python/registry.hpp"

#include "python/bounds/bounds.hpp"
#include "python/bounds/unbounded.hpp"
#include "python/constraint/collection.hpp"
#include "python/constraint/constraint.hpp"
#include "python/environment/environment.hpp"
#include "python/solution/solution.hpp"
#include "python/timing/timing.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/terms.hpp"
#include "python/model/metadata.hpp"
#include "python/model/model.hpp"
#include "python/model/specs.hpp"
#include "python/translate/lp.hpp"
#include "python/translate/mps.hpp"
#include "python/utilities/quicksum.hpp"
#include "python/translate/bqm.hpp"
#include "python/translate/qubo.hpp"
#include "python/variable/variable.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

template <auto Get>
ClassBase& row() {
  return Get();
}

}  // namespace

const std::array<FunctionRow, 1> kModuleFunctions{{
    {"quicksum", &quicksum_entry},
}};

const std::array<ClassRow, 57> kClassRows{{
    {"PyValueSource", &row<&PyValueSource>},
    {"PyVtype", &row<&PyVtype>},
    {"PySense", &row<&PySense>},
    {"PyCtype", &row<&PyCtype>},
    {"PyComparator", &row<&PyComparator>},
    {"PyTranslationTarget", &row<&PyTranslationTarget>},
    {"PyUnbounded", &row<&PyUnbounded>},
    {"PyExpression", &row<&PyExpression>},
    {"PyVariable", &row<&PyVariable>},
    {"PyEnvironment", &row<&PyEnvironment>},
    {"PyBounds", &row<&PyBounds>},
    {"PyModel", &row<&PyModel>},
    {"PyModelMetadata", &row<&PyModelMetadata>},
    {"PyConstraint", &row<&PyConstraint>},
    {"PyModelSpecs", &row<&PyModelSpecs>},
    {"PyConstraintCollection", &row<&PyConstraintCollection>},
    {"PySolution", &row<&PySolution>},
    {"PyTimer", &row<&PyTimer>},
    {"PyConstraintCollectionIterator", &row<&PyConstraintCollectionIterator>},
    {"PyExpressionIterator", &row<&PyExpressionIterator>},
    {"PyConstant", &row<&PyConstant>},
    {"PyLinear", &row<&PyLinear>},
    {"PyQuadratic", &row<&PyQuadratic>},
    {"PyHigherOrder", &row<&PyHigherOrder>},
    {"PyLpTranslator", &row<&PyLpTranslator>},
    {"PyMpsTranslator", &row<&PyMpsTranslator>},
    {"PyBqmTranslator", &row<&PyBqmTranslator>},
    {"PyQuboTranslator", &row<&PyQuboTranslator>},
    {"PyQubo", &row<&PyQubo>},
    {"PyPassManager", nullptr},
    {"PyTransformationOutput", nullptr},
    {"PyTransformationRecord", nullptr},
    {"PyPassContext", nullptr},
    {"PyTransformationPass", nullptr},
    {"PyAnalysisPass", nullptr},
    {"PyControlFlowPass", nullptr},
    {"PyControlFlowPlan", nullptr},
    {"PyPipeline", nullptr},
    {"PyPassEntry", nullptr},
    {"PyCompositePass", nullptr},
    {"PyMetaAnalysisPass", nullptr},
    {"PyCheckModelSpecsAnalysis", nullptr},
    {"PyMaxBiasAnalysis", nullptr},
    {"PyMaxBias", nullptr},
    {"PyMinValueForConstraintAnalysis", nullptr},
    {"PyMinConstraintValues", nullptr},
    {"PySpecsAnalysis", nullptr},
    {"PyIntegerToBinaryPass", nullptr},
    {"PyBinarySpinPass", nullptr},
    {"PyChangeSensePass", nullptr},
    {"PyEqualityConstraintsToQuadraticPenaltyPass", nullptr},
    {"PyGeToLeConstraintsPass", nullptr},
    {"PyLeToEqConstraintsPass", nullptr},
    {"PyReduceInvertedBinaryPass", nullptr},
    {"PyIfElsePass", nullptr},
    {"PyToUnconstrainedBinaryPipeline", nullptr},
    {"PyToBinaryMinimizationPipeline", nullptr},
}};

// The pass framework registers its built-in backward steps here.
void register_backward_steps() {}

}  // namespace qvm::py
