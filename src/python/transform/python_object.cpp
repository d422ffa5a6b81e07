#include "python/transform/python_object.hpp"

#include <string>

#include "python/binding/error_conversion.hpp"

namespace qvm::py {

void PythonObject::reset() noexcept {
  PyObject* object = std::exchange(object_, nullptr);
  if (object == nullptr || !Py_IsInitialized()) return;
  const PyGILState_STATE state = PyGILState_Ensure();
  Py_DECREF(object);
  PyGILState_Release(state);
}

ModelError python_error() {
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  return capture_python_error();
}

void throw_python_error_as_model_error() { throw python_error(); }

Ref import_python_module(std::string_view name) {
  Ref text = str(name);
  return Ref::check(PyImport_Import(text.get()));
}

Ref class_in_module(const std::string& module_name, const std::string& qualname, const char* role) {
  Ref module = import_python_module(module_name);
  Ref name = str(qualname);
  Ref cls = Ref::check(PyObject_GetAttr(module.get(), name.get()));
  if (!PyType_Check(cls.get())) {
    throw_error(PyExc_TypeError,
                std::string(role) + " '" + module_name + "." + qualname + "' is not a class");
  }
  return cls;
}

Ref call_python_method0(PyObject* object, const char* name) {
  Ref method_name = Ref::check(PyUnicode_InternFromString(name));
  return Ref::check(PyObject_CallMethodNoArgs(object, method_name.get()));
}

}  // namespace qvm::py
