/*
 * Each lookup throws rather than returning null. A module missing from sys.modules gives
 * ModuleNotLoaded, a failed dictionary read rethrows the set Python error, and a wrong kind of
 * object raises TypeError or AttributeError. Nothing is imported or called on the way.
 */
#include "python/transform/stored_class_lookup.hpp"

#include <string>

#include "transform/transpiler_error.hpp"

namespace qvm::py {

// The message and error kind come from the transpiler error, converted so that the exception is
// still a ModelError.
ModuleNotLoaded::ModuleNotLoaded(const std::string& module)
    : ModelError(TranspilerError::module_not_loaded(module).into_model_error()) {}

namespace {

// sys.modules[name], borrowed; null when absent. Throws ModuleNotLoaded
// rather than importing.
PyObject* loaded_module(const std::string& name) {
  Ref key = str(name);
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  PyObject* module = PyDict_GetItemWithError(modules, key.get());
  // PyDict_GetItemWithError returns null both when the key is absent and on error; only
  // PyErr_Occurred tells the two apart.
  if (module == nullptr && PyErr_Occurred()) throw PythonErrorSet();
  // A None entry in sys.modules counts as not loaded.
  if (module == nullptr || module == Py_None) throw ModuleNotLoaded(name);
  return module;
}

std::string dotted(const std::string& module_name, const std::string& qualname) {
  return module_name + "." + qualname;
}

bool is_python_function(PyObject* callable) {
  // A classmethod fetched from the class is a bound method, so it is unwrapped to its function
  // before the check.
  if (PyMethod_Check(callable)) callable = PyMethod_GET_FUNCTION(callable);
  return PyFunction_Check(callable);
}

}  // namespace

Ref class_in_loaded_module(const std::string& module_name, const std::string& qualname, const char* role) {
  PyObject* module = loaded_module(module_name);
  if (!PyModule_Check(module)) {
    throw_error(PyExc_TypeError, "sys.modules['" + module_name + "'] is not a module");
  }
  PyObject* namespace_dict = PyModule_GetDict(module);  // borrowed
  Ref name = str(qualname);
  // The full qualname is used as a single key, so "Outer.Inner" is found only if that exact string
  // is in the module dict.
  PyObject* found = PyDict_GetItemWithError(namespace_dict, name.get());
  if (found == nullptr) {
    if (PyErr_Occurred()) throw PythonErrorSet();
    throw_error(PyExc_AttributeError, "module '" + module_name + "' has no attribute '" + qualname + "'");
  }
  // found is borrowed from the module dict. Taking a new reference keeps the class alive after the
  // dict changes.
  Ref cls = Ref::borrow(found);
  if (!PyType_Check(cls.get())) {
    throw_error(PyExc_TypeError, std::string(role) + " '" + dotted(module_name, qualname) + "' is not a class");
  }
  return cls;
}

Ref python_deserialize_of(PyObject* cls, const std::string& module_name, const std::string& qualname) {
  // Static types lack Py_TPFLAGS_HEAPTYPE, so built-in and extension classes are refused here.
  if (!(PyType_GetFlags(reinterpret_cast<PyTypeObject*>(cls)) & Py_TPFLAGS_HEAPTYPE)) {
    throw_error(PyExc_TypeError,
                "artifact class '" + dotted(module_name, qualname) + "' is not a class defined in Python");
  }
  Ref method = Ref::check(PyObject_GetAttrString(cls, "deserialize"));
  if (!is_python_function(method.get())) {
    throw_error(PyExc_TypeError, "deserialize of artifact class '" + dotted(module_name, qualname) +
                                     "' is not a function defined in Python");
  }
  return method;
}

}  // namespace qvm::py
