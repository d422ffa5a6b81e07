// The entry point of the extension module and its initialiser.
#include <atomic>
#include <cstdint>
#include <string>

#include "error/internal_fault.hpp"
#include "python/binding/toolkit.hpp"
#include "python/registry.hpp"

namespace qvm::py {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "_qvm", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// The interpreter that first imported the module; -1 before that.
std::atomic<std::int64_t> g_first_interpreter{-1};
// The module once initialised; kept for the life of the process.
PyObject* g_module = nullptr;

// The one way a name enters the module: appended to __all__, then set.
void module_add(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (all == nullptr) {
    Ref list = Ref::check(PyList_New(0));
    check_status(PyDict_SetItemString(dict, "__all__", list.get()));
    all = list.get();
  }
  Ref text = Ref::check(PyUnicode_FromString(name));
  if (!PyList_Check(all) || PyList_Append(all, text.get()) < 0) {
    PyErr_Clear();
    internal_fault(std::string("cannot append to __all__: ") + name);
  }
  check_status(PyObject_SetAttrString(module, name, value));
}

void add_functions(PyObject* module) {
  Ref module_name = Ref::check(PyModule_GetNameObject(module));
  for (const FunctionRow& row : kModuleFunctions) {
    Ref function = Ref::check(PyCMethod_New(&row.entry(), module, module_name.get(), nullptr));
    Ref name = Ref::check(PyObject_GetAttrString(function.get(), "__name__"));
    if (!PyUnicode_Check(name.get())) throw_error(PyExc_TypeError, "function name is not a str");
    module_add(module, PyUnicode_AsUTF8(name.get()), function.get());
  }
}

void add_classes(PyObject* module) {
  for (const ClassRow& row : kClassRows) {
    ClassBase& cls = row.cls();
    if (std::string_view(cls.name()) != row.name) {
      internal_fault(std::string("registration row ") + row.name + " holds the class " + cls.name());
    }
    module_add(module, row.name, reinterpret_cast<PyObject*>(cls.type_for_registration()));
  }
}

void add_exceptions(PyObject* module) {
  for (int i = 0; i < kExceptionClassCount; ++i) {
    const auto exc = static_cast<Exc>(i);
    module_add(module, std::string(exception_name(exc)).c_str(), exception_type(exc));
  }
}

void init_module(PyObject* module) {
  install_interrupt_hook();
  watch_for_interpreter_end();
  Ref version = Ref::check(PyUnicode_FromString(QVM_VERSION));
  module_add(module, "__version__", version.get());
  add_functions(module);
  add_classes(module);
  register_backward_steps();
  add_exceptions(module);
}

[[noreturn]] void refuse_interpreter() {
  throw_error(PyExc_ImportError,
              "the _qvm module does not support sub-interpreters; it can only be "
              "imported in the first interpreter that imported it");
}

Ref create_or_reuse_module() {
  PyInterpreterState* current = PyInterpreterState_Get();
  // Only the process's first interpreter may hold the module. Any other is
  // refused before anything is created, cached or recorded, so a refused
  // sub-interpreter, destroyed or not, never keeps the main one out.
  if (current != PyInterpreterState_Main()) refuse_interpreter();
  const std::int64_t interpreter = PyInterpreterState_GetID(current);
  if (interpreter < 0) throw_python_error();
  std::int64_t first = -1;
  if (!g_first_interpreter.compare_exchange_strong(first, interpreter) && first != interpreter) {
    refuse_interpreter();
  }
  if (g_module != nullptr) return Ref::borrow(g_module);
  Ref module = Ref::check(PyModule_Create2(&g_module_def, PYTHON_API_VERSION));
  init_module(module.get());
  g_module = Ref(module).release();
  return module;
}

}  // namespace
}  // namespace qvm::py

PyMODINIT_FUNC PyInit__qvm() {
  return qvm::py::guard_object([] { return qvm::py::create_or_reuse_module(); });
}
