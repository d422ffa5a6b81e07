// The module's 38 exception classes.
//
// Each class is created once per process, on first use, under the qualified
// name "builtins.errors.<Class>" with its docstring and its base; module
// start-up creates all of them and adds them in the order of this enum.
#pragma once

#include <cstdint>
#include <string_view>

#include "python/binding/ref.hpp"

namespace qvm::py {

// In registration order.
enum class Exc : std::uint8_t {
  QuorvelModel,
  UnsupportedOperation,
  Compression,
  InternalPanic,
  Computation,
  DuplicateConstraintName,
  VariableOutOfRange,
  VariableExists,
  VariableNotExisting,
  VariableCreation,
  VariablesFromDifferentEnvs,
  DifferentEnvs,
  NoActiveEnvironmentFound,
  MultipleActiveEnvironments,
  Decode,
  IllegalConstraintName,
  Translation,
  ModelNotQuadratic,
  ModelNotUnconstrained,
  ModelSenseNotMinimize,
  ModelVtype,
  VariableNames,
  Evaluation,
  SolutionTranslation,
  SampleIncorrectLength,
  SampleUnexpectedVariable,
  SampleIncompatibleVtype,
  StartCannotBeInferred,
  SampleColCreation,
  NoConstraintForKey,
  Transformation,
  TransformationPass,
  AnalysisPass,
  IfElsePass,
  MetaAnalysisPass,
  Compilation,
  RandomSampling,
  InvalidTolerance,
};

inline constexpr int kExceptionClassCount = 38;

// The class name, for example "PyDecodeError".
std::string_view exception_name(Exc exc);

// The class object, created on first use (borrowed; it lives as long as the
// process). A failed creation is an internal fault.
PyObject* exception_type(Exc exc);

// The class of a name as ModelError::exception_class() gives it: one of the
// 38, or the built-in IndexError. Unknown names are an internal fault.
PyObject* exception_type_by_name(std::string_view name);

// For a second extension built on this toolkit (the test-only probes): takes
// the 38 classes from `module` (the loaded _qvm) instead of creating its own,
// so that what it raises is what the module raises. Call before any other use.
void adopt_exception_types(PyObject* module);

// Raises `exc` with the message as its only argument.
[[noreturn]] void throw_exception(Exc exc, std::string_view message);

}  // namespace qvm::py
