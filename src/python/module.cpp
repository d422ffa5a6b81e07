// Entry point of the extension module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef qvm_module_def = {PyModuleDef_HEAD_INIT, "_qvm", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__qvm() {
  PyObject* module = PyModule_Create(&qvm_module_def);
  if (module == nullptr) return nullptr;
  PyObject* all = Py_BuildValue("[s]", "__version__");
  if (all == nullptr || PyModule_AddStringConstant(module, "__version__", "0.6.3") < 0 ||
      PyModule_AddObject(module, "__all__", all) < 0) {
    Py_XDECREF(all);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
