// The classes that stored records name (a pass class, an artifact class),
// found again when a record is restored, without importing anything and
// without calling anything but code written in Python.
#pragma once

#include <string>

#include "error/model_error.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// A stored record names a module that the process has not imported
// ("module '{}' named by the record is not loaded; import it first", a
// compilation error). Its own type lets artifact restoration report it
// rather than its generic failure.
class ModuleNotLoaded : public ModelError {
 public:
  explicit ModuleNotLoaded(const std::string& module);
};

// Classes named by stored records are found without running an import: the
// module must already be in sys.modules (else ModuleNotLoaded), and the
// class is taken from the module's own namespace by the whole qualified
// name (not split at dots, no module __getattr__, which may import). It
// must be a class: TypeError "{role} '{module}.{qualname}' is not a class"
// otherwise, so nothing else of it is ever called. Other failures throw
// PythonErrorSet.
Ref class_in_loaded_module(const std::string& module_name, const std::string& qualname, const char* role);

// The `deserialize` of an artifact class named by a stored record, to be
// called with the stored bytes. Only code written in Python is accepted:
// the class is not a static (built-in or extension) type, and its
// `deserialize` is a Python function, plain or bound to the class; a
// method of a built-in or extension type (also one a Python class inherits
// or wraps) raises TypeError naming the class, and is never called.
// Throws PythonErrorSet.
Ref python_deserialize_of(PyObject* cls, const std::string& module_name, const std::string& qualname);

}  // namespace qvm::py
