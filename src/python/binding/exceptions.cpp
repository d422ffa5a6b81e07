/*
 * Keeps one static description per Exc enumerator (class name, base, docstring) and turns it into
 * a Python exception class on demand, caching the class objects in a process-wide array indexed by
 * the enum value. A compile-time check keeps the table's rows in enum order, so a row is found by
 * indexing with the enumerator. exception_type() creates a class the first time it is asked for,
 * first creating its base the same way. Lookup by name, throw_exception() and
 * adopt_exception_types() all share that cache. Adoption fills it from an already loaded module,
 * so it must run before anything here creates a class.
 */
#include "python/binding/exceptions.hpp"

#include <array>
#include <string>

#include "error/internal_fault.hpp"

namespace qvm::py {
namespace {

struct ExcInfo {
  // Must equal the row's index in kExceptions; table_in_enum_order() enforces this at compile
  // time.
  Exc self;
  const char* name;
  Exc base;         // the root names itself: its base is the interpreter's Exception
  const char* doc;  // nullptr: no docstring
};

using enum Exc;

// Rows in enum order. Each base other than the root's is an earlier row (QuorvelModel,
// Translation, SolutionTranslation or Transformation), so creating a class recurses at most
// through its chain of bases. The names are what exception_type_by_name() matches and what
// adopt_exception_types() reads as module attributes.
constexpr std::array<ExcInfo, kExceptionClassCount> kExceptions{{
    {QuorvelModel, "PyQuorvelModelError", QuorvelModel, "The based QuorvelModel error type."},
    {UnsupportedOperation, "PyUnsupportedOperationError", QuorvelModel,
     "Raised when an operation is used on an unsupported type."},
    {Compression, "PyCompressionError", QuorvelModel,
     "Raised when an error occurred during the compression step of encoding."},
    {InternalPanic, "PyInternalPanicError", QuorvelModel,
     "Raised when an internal and unrecoverable error occurred."},
    {Computation, "PyComputationError", QuorvelModel,
     "Raised when an error occurred in an internal computation."},
    {DuplicateConstraintName, "PyDuplicateConstraintNameError", QuorvelModel,
     "Raised when a duplicate constraint name is used."},
    {VariableOutOfRange, "PyVariableOutOfRangeError", QuorvelModel,
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n"
     "\n"
     "This error typically occurs when querying coefficients (linear, quadratic,\n"
     "or higher-order) from an `Expression` using a `Variable` whose index does not\n"
     "exist in the environment's internal registry.\n"
     "\n"
     "This may happen if:\n"
     "    - A variable is used from a different environment\n"
     "    - A variable was removed or never registered properly\n"
     "    - A raw index or tuple refers to a non-existent variable ID"},
    {VariableExists, "PyVariableExistsError", QuorvelModel,
     "Raised when trying to create a variable with a name that already exists.\n"
     "\n"
     "Variable names must be unique within an `Environment`. Attempting to redefine\n"
     "a variable with the same name will raise this exception."},
    {VariableNotExisting, "PyVariableNotExistingError", QuorvelModel,
     "Raised when trying to get a variable with a name that does not exist."},
    {VariableCreation, "PyVariableCreationError", QuorvelModel,
     "Raised when an error occurs during the creation of a variable.\n"
     "\n"
     "For example, binary and spin variables cannot be created with bounds."},
    {VariablesFromDifferentEnvs, "PyVariablesFromDifferentEnvsError", QuorvelModel,
     "Raised when multiple variables from different environments are used together.\n"
     "\n"
     "All variables in an expression or constraint must belong to the same\n"
     "`Environment`. Mixing across environments is disallowed to ensure consistency."},
    {DifferentEnvs, "PyDifferentEnvsError", QuorvelModel,
     "Raised when two incompatible environments are passed to a model or operation.\n"
     "\n"
     "Unlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\n"
     "or in structural operations that require consistency across multiple environments."},
    {NoActiveEnvironmentFound, "PyNoActiveEnvironmentFoundError", QuorvelModel,
     "Raised when a variable or expression is created without an active environment context.\n"
     "\n"
     "This typically happens when not using `with Environment(): ...` and no environment\n"
     "was explicitly provided."},
    {MultipleActiveEnvironments, "PyMultipleActiveEnvironmentsError", QuorvelModel,
     "Raised when multiple environments are active simultaneously.\n"
     "\n"
     "This is a logic error, since `quorvel_model` only supports one active environment\n"
     "at a time. This is enforced to maintain clarity and safety."},
    {Decode, "PyDecodeError", QuorvelModel,
     "Raised when decoding or deserialization of binary data fails.\n"
     "\n"
     "This can occur if the encoded data is corrupted, incompatible, or not generated\n"
     "by `.encode()`."},
    {IllegalConstraintName, "PyIllegalConstraintNameError", QuorvelModel,
     "Raised when a constraint is tried to be created with an illegal name."},
    {Translation, "PyTranslationError", QuorvelModel, "Raised when an error occurred during translation."},
    {ModelNotQuadratic, "PyModelNotQuadraticError", Translation,
     "Raised when a model is expected to be quadratic but contains higher-order terms.\n"
     "\n"
     "Some solvers or transformations require the model to have at most quadratic\n"
     "expressions. This error signals that unsupported terms were detected."},
    {ModelNotUnconstrained, "PyModelNotUnconstrainedError", Translation,
     "Raised when an operation requires an unconstrained model, but constraints are present.\n"
     "\n"
     "Some solution methods may only work on unconstrained models, such as when\n"
     "transforming a symbolic model to a low-level format."},
    {ModelSenseNotMinimize, "PyModelSenseNotMinimizeError", Translation,
     "Raised when an operation requires a model with minimization sense, but has maximization sense.\n"
     "\n"
     "Some model formats only work with minimization sense. In this case, consider\n"
     "setting the sense to `minimize` before the transformation, and multiplying the\n"
     "objective by `-1` if necessary."},
    {ModelVtype, "PyModelVtypeError", Translation,
     "Raised when an operation has certain constraints on a model's variable types that are violated.\n"
     "\n"
     "Some solution methods may only work on models where all variables have the same\n"
     "type, or where only certain variable types are permitted."},
    {VariableNames, "PyVariableNamesError", Translation,
     "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the provided variable "
     "names are invalid.\n"
     "\n"
     "If variable names are provided to the QuboTranslator, they have to be unique, and the number of names "
     "has to match the number of variables in the QUBO matrix."},
    {Evaluation, "PyEvaluationError", QuorvelModel,
     "Raised when an error occured during evaluation of a model."},
    {SolutionTranslation, "PySolutionTranslationError", QuorvelModel, nullptr},
    {SampleIncorrectLength, "PySampleIncorrectLengthError", SolutionTranslation,
     "Raised when a sample length is different from the number of model variables.\n"
     "\n"
     "When an external solution format is translated to an QuorvelModel Solution, the number of\n"
     "variable assignments in the solution's sample has to exactly match the number of\n"
     "variables in the model environment that is passed to the translator."},
    {SampleUnexpectedVariable, "PySampleUnexpectedVariableError", SolutionTranslation,
     "Raised when a sample contains a variable with a name that is not present in the environment.\n"
     "\n"
     "When a sample is translated to an QuorvelModel Result, the currently active environment has to\n"
     "contain the same variables as the sample."},
    {SampleIncompatibleVtype, "PySampleIncompatibleVtypeError", SolutionTranslation,
     "Raised when a sample's assignments have variable types incompatible with the model's variable types.\n"
     "\n"
     "When an external solution format is translated to a QuorvelModel Solution, the variable\n"
     "assignments are tried to be converted into the model's corresponding variable type.\n"
     "This may fail when the assignment types are incompatible.\n"
     "\n"
     "Note that conversions with precision loss or truncation are admitted, but\n"
     "conversions of variables outside the permitted range will fail."},
    {StartCannotBeInferred, "PyStartCannotBeInferredError", QuorvelModel,
     "To be raised when the start value in the quicksum cannot be inferred."},
    {SampleColCreation, "PySampleColCreationError", QuorvelModel,
     "Raised when an error occured during creation of a sample column."},
    {NoConstraintForKey, "PyNoConstraintForKeyError", QuorvelModel,
     "Raised getting a constraint from the constraints that does not exist."},
    {Transformation, "PyTransformationError", QuorvelModel,
     "Raised when an error occured during a transformation."},
    {TransformationPass, "PyTransformationPassError", Transformation,
     "Raised when an error occured during execution of a transformation pass."},
    {AnalysisPass, "PyAnalysisPassError", Transformation,
     "Raised when an error occured during execution of an analysis pass."},
    {IfElsePass, "PyIfElsePassError", Transformation,
     "Raised when an error occured during execution of an analysis pass."},
    {MetaAnalysisPass, "PyMetaAnalysisPassError", Transformation,
     "Raised when an error occured during execution of a meta analysis pass."},
    {Compilation, "PyCompilationError", Transformation, "Raised when an error occured during compilation."},
    {RandomSampling, "PyRandomSamplingError", QuorvelModel,
     "Raised when an error occured during random sampling."},
    {InvalidTolerance, "PyInvalidToleranceError", QuorvelModel,
     "Raised when an invalid tolerance is specified."},
}};

// True when row i holds enumerator i, so kExceptions[static_cast<std::size_t>(exc)] is that
// enumerator's row; for example Decode is 14 and kExceptions[14].self is Decode.
constexpr bool table_in_enum_order() {
  for (std::size_t i = 0; i < kExceptions.size(); ++i) {
    if (static_cast<std::size_t>(kExceptions[i].self) != i) return false;
  }
  return true;
}
// The array has kExceptionClassCount rows, so a row left out leaves a value-initialised row whose
// self is QuorvelModel (0), which fails this check anywhere but row 0; a row placed out of order
// fails it too.
static_assert(table_in_enum_order());

// Process-wide class objects; written once under the interpreter lock and
// kept for the life of the process.
std::array<PyObject*, kExceptionClassCount> g_types{};

// Finds an enumerator's row by its numeric value, which table_in_enum_order() guarantees is the
// row index.
const ExcInfo& info(Exc exc) { return checked_at(kExceptions, static_cast<std::size_t>(exc)); }

// The root derives directly from the interpreter's Exception. Any other class asks
// exception_type() for its base, which creates the base first if it does not exist yet. With a
// dotted name, the part after the last dot becomes the class name and the rest becomes __module__:
// "builtins.errors.PyDecodeError" gives class PyDecodeError in module builtins.errors. A null doc
// gives no docstring.
PyObject* create_type(const ExcInfo& exc) {
  PyObject* base = exc.self == QuorvelModel ? PyExc_Exception : exception_type(exc.base);
  const std::string qualified = std::string("builtins.errors.") + exc.name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), exc.doc, base, nullptr);
  if (type == nullptr) {
    std::string reason = "unknown error";
    // Taking the raised exception also clears it, so no Python error is left pending when the
    // failure is reported as an internal fault.
    if (PyObject* error = PyErr_GetRaisedException()) {
      if (PyObject* text = PyObject_Str(error)) {
        reason = utf8_lossy(text);
        Py_DECREF(text);
      } else {
        // str() of the error failed and set a new error. Clearing it keeps the interpreter's state
        // clean, and the reason stays "unknown error".
        PyErr_Clear();
      }
      Py_DECREF(error);
    }
    internal_fault("Failed to initialize new exception type.: " + reason);
  }
  return type;
}

}  // namespace

// The name as written in the table, for example "PyDecodeError" for Decode; the view points at a
// string literal, so it stays valid for the whole program.
std::string_view exception_name(Exc exc) { return info(exc).name; }

// The class is created the first time it is needed and served from g_types afterwards. Creating a
// derived class such as PyModelNotQuadraticError also fills the slot of its base
// PyTranslationError, and the root's slot before that.
PyObject* exception_type(Exc exc) {
  const ExcInfo& exc_info = info(exc);
  // A reference to the cache slot, so that assigning to it below stores the new class for later
  // calls.
  PyObject*& slot = g_types[static_cast<std::size_t>(exc)];
  if (slot == nullptr) {
    // Creation runs under the interpreter lock and calls no Python code, so
    // no other thread can create the same class meanwhile.
    slot = create_type(exc_info);
  }
  // Borrowed. The reference returned by creation, or the one taken over by adoption, stays in
  // g_types and is never released.
  return slot;
}

// Compares against the full class names such as "PyDecodeError", not the enumerator names.
// IndexError is tested first because it is the only built-in class a ModelError may name.
// Otherwise the 38 rows are scanned in order, and a match also creates the class if it does not
// exist yet.
PyObject* exception_type_by_name(std::string_view name) {
  if (name == "IndexError") return PyExc_IndexError;
  for (const ExcInfo& exc : kExceptions) {
    if (name == exc.name) return exception_type(exc.self);
  }
  // A name that matches neither IndexError nor any row is an internal fault, not a Python error.
  internal_fault("no exception class named " + std::string(name));
}

// Reads each class as the attribute of `module` named after its row. Anything that is not a type
// derived from Exception makes the import fail with ImportError, so a wrong module is never
// adopted silently.
void adopt_exception_types(PyObject* module) {
  for (const ExcInfo& exc : kExceptions) {
    Ref type = Ref::check(PyObject_GetAttrString(module, exc.name));
    if (!PyType_Check(type.get()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type.get()),
                          reinterpret_cast<PyTypeObject*>(PyExc_Exception))) {
      throw_error(PyExc_ImportError, std::string("the module's ") + exc.name + " is not an exception class");
    }
    PyObject*& slot = g_types[static_cast<std::size_t>(exc.self)];
    // Only empty slots are filled, so a class this process has already created keeps its place. An
    // adopted reference is kept for the life of the process, like a created one.
    if (slot == nullptr) slot = type.release();
  }
}

// Creates the class if needed and passes it with the message to throw_error, so a call such as
// throw_exception(Exc::Decode, "truncated") raises PyDecodeError("truncated").
[[noreturn]] void throw_exception(Exc exc, std::string_view message) {
  throw_error(exception_type(exc), message);
}

}  // namespace qvm::py
