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
#include "python/transform/builtin_passes.hpp"
#include "python/transform/python_pass.hpp"
#include "python/transform/transform.hpp"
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
    {"PyPassManager", &row<&PyPassManager>},
    {"PyTransformationOutput", &row<&PyTransformationOutput>},
    {"PyTransformationRecord", &row<&PyTransformationRecord>},
    {"PyPassContext", &row<&PyPassContext>},
    {"PyTransformationPass", &row<&PyTransformationPass>},
    {"PyAnalysisPass", &row<&PyAnalysisPass>},
    {"PyControlFlowPass", &row<&PyControlFlowPass>},
    {"PyControlFlowPlan", &row<&PyControlFlowPlan>},
    {"PyPipeline", &row<&PyPipeline>},
    {"PyPassEntry", &row<&PyPassEntry>},
    {"PyCompositePass", &row<&PyCompositePass>},
    {"PyMetaAnalysisPass", &row<&PyMetaAnalysisPass>},
// The built-in pass and analysis classes with the analyses' result classes.
#define QVM_PY_ANALYSIS(Type, Id, Result, PyClass) {#PyClass, &row<&PyClass>},
#define QVM_PY_RESULT_CLASS(PyClass) {#PyClass, &row<&PyClass>},
#define QVM_PY_TRANSFORMATION(Type, Id, PyClass) {#PyClass, &row<&PyClass>},
#include "python/transform/builtin_pass_classes.def"
    {"PyIfElsePass", &row<&PyIfElsePass>},
    {"PyToUnconstrainedBinaryPipeline", &row<&PyToUnconstrainedBinaryPipeline>},
    {"PyToBinaryMinimizationPipeline", &row<&PyToBinaryMinimizationPipeline>},
}};

// The registry holds the built-in backward steps from its creation; the
// step of passes written in Python joins them here.
void register_backward_steps() { register_python_backward_steps(); }

}  // namespace qvm::py
