// PyEnvironment: the Python handle of an environment of variables, and the
// per-thread active environment that `with env:` sets.
#pragma once

#include <optional>
#include <vector>

#include "core/environment.hpp"
#include "python/binding/class.hpp"

namespace qvm::py {

struct EnvironmentPayload {
  ArcEnv env;
};

Class<EnvironmentPayload>& PyEnvironment();

// A new PyEnvironment (never a subclass) around a copy of the handle.
Ref create_environment_object(const ArcEnv& env);

// A PyEnvironment, or an object whose `_env` holds one; else TypeError
// "Expected (Py)Environment".
ArcEnv extract_environment(PyObject* object);

// The calling thread's active environment, if any.
std::optional<ArcEnv> current_active_environment();
// The same, or PyNoActiveEnvironmentFoundError "no active environment found.".
ArcEnv active_environment();

// `env` when given and not None (converted under the parameter's name), else
// the active environment.
ArcEnv environment_argument(PyObject* env);

// get_variable and variables, which wrap variables: defined with the
// variable class (variable/environment_variables.cpp), above this area.
std::vector<PyMethodDef> environment_variable_methods();

}  // namespace qvm::py
