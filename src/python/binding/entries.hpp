// Method-table entries and type slots that run a C++ body inside the guard.
//
// A body is a plain function (not a lambda) that returns Ref and throws on
// failure; the entry wraps it in a trampoline with the interpreter's calling
// convention, so argument binding, conversion and the work itself all run
// inside guard_object / guard_value (guard.hpp).
//
// Methods (PyMethodDef):
//   method<&f>(name, doc)          Ref f(PyObject* self)               METH_NOARGS
//   method<&f>(name, doc)          Ref f(PyObject* self, const Args&)  METH_FASTCALL | METH_KEYWORDS
//   static_method<&f>(name, doc)   Ref f(const Args&)                  METH_STATIC
//   class_method<&f>(name, doc)    Ref f(PyTypeObject*, const Args&)   METH_CLASS
// Module functions use method<&f> with `self` the module.
//
// Attributes (PyGetSetDef):
//   getter<&get>(name, doc)        Ref get(PyObject* self)
//   property<&get, &set>(name, doc) void set(PyObject* self, PyObject* value);
//                                   deleting raises AttributeError "can't delete attribute"
//
// Slots (PyType_Slot), chosen by the body's type:
//   Ref f(PyObject*)                          tp_repr, tp_str, tp_iter, tp_iternext, nb_int, nb_negative, ...
//                                             (tp_iternext: an empty Ref without error ends the iteration)
//   Ref f(PyObject*, PyObject*)               nb_add and the other binary operators, mp_subscript, ...
//   Ref f(PyObject*, PyObject*, PyObject*)    nb_power and the other ternary slots
//   Ref f(PyObject*, PyObject*, int)          tp_richcompare
//   Ref f(PyTypeObject*, const Args&)         tp_new
//   Ref f(PyObject*, const Args&)             tp_call
//   Py_ssize_t f(PyObject*)                   mp_length, sq_length, tp_hash (a hash body never
//                                             returns -1, which means failure)
//   bool f(PyObject*)                         nb_bool
//   bool f(PyObject*, PyObject*)              sq_contains
//   void f(PyObject*, PyObject*, PyObject*)   mp_ass_subscript (value null: deletion)
#pragma once

#include <type_traits>

#include "python/binding/args.hpp"
#include "python/binding/guard.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// The fast-call signature is public from 3.13 on; 3.12 names it with an underscore.
#if PY_VERSION_HEX < 0x030D0000
using PyCFunctionFastWithKeywords = _PyCFunctionFastWithKeywords;
#endif

// Casts a trampoline to the interpreter's generic function pointer types.
template <typename Target, typename Function>
Target function_cast(Function function) noexcept {
  return reinterpret_cast<Target>(reinterpret_cast<void (*)()>(function));
}

template <auto Body>
PyMethodDef method(const char* name, const char* doc) {
  using F = decltype(Body);
  if constexpr (std::is_same_v<F, Ref (*)(PyObject*)>) {
    PyCFunction trampoline = [](PyObject* self, PyObject*) -> PyObject* {
      return guard_object([&] { return Body(self); });
    };
    return PyMethodDef{name, trampoline, METH_NOARGS, doc};
  } else {
    static_assert(std::is_same_v<F, Ref (*)(PyObject*, const Args&)>, "unsupported method body");
    PyCFunctionFastWithKeywords trampoline = [](PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                PyObject* kwnames) -> PyObject* {
      return guard_object([&] { return Body(self, Args::vectorcall(args, nargsf, kwnames)); });
    };
    return PyMethodDef{name, function_cast<PyCFunction>(trampoline), METH_FASTCALL | METH_KEYWORDS, doc};
  }
}

template <Ref (*Body)(const Args&)>
PyMethodDef static_method(const char* name, const char* doc) {
  PyCFunctionFastWithKeywords trampoline = [](PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                                              PyObject* kwnames) -> PyObject* {
    return guard_object([&] { return Body(Args::vectorcall(args, nargsf, kwnames)); });
  };
  return PyMethodDef{name, function_cast<PyCFunction>(trampoline),
                     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc};
}

template <Ref (*Body)(PyTypeObject*, const Args&)>
PyMethodDef class_method(const char* name, const char* doc) {
  PyCFunctionFastWithKeywords trampoline = [](PyObject* cls, PyObject* const* args, Py_ssize_t nargsf,
                                              PyObject* kwnames) -> PyObject* {
    return guard_object(
        [&] { return Body(reinterpret_cast<PyTypeObject*>(cls), Args::vectorcall(args, nargsf, kwnames)); });
  };
  return PyMethodDef{name, function_cast<PyCFunction>(trampoline), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
                     doc};
}

// The vectorcall entry of a class's constructor (ClassSpec::vectorcall_new):
// the tp_new body called without building an argument tuple and keyword
// dict. Only for classes that cannot be subclassed.
template <Ref (*Body)(PyTypeObject*, const Args&)>
vectorcallfunc constructor_vectorcall() {
  return [](PyObject* type, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) -> PyObject* {
    return guard_object([&] {
      return Body(reinterpret_cast<PyTypeObject*>(type),
                  Args::vectorcall(args, static_cast<Py_ssize_t>(nargsf), kwnames));
    });
  };
}

template <Ref (*Get)(PyObject*)>
PyGetSetDef getter(const char* name, const char* doc) {
  ::getter get = [](PyObject* self, void*) -> PyObject* { return guard_object([&] { return Get(self); }); };
  return PyGetSetDef{name, get, nullptr, doc, nullptr};
}

// Raises AttributeError "can't delete attribute".
[[noreturn]] void throw_cannot_delete_attribute();

template <Ref (*Get)(PyObject*), void (*Set)(PyObject*, PyObject*)>
PyGetSetDef property(const char* name, const char* doc) {
  ::getter get = [](PyObject* self, void*) -> PyObject* { return guard_object([&] { return Get(self); }); };
  ::setter set = [](PyObject* self, PyObject* value, void*) -> int {
    return guard_value(-1, [&] {
      if (value == nullptr) throw_cannot_delete_attribute();
      Set(self, value);
      return 0;
    });
  };
  return PyGetSetDef{name, get, set, doc, nullptr};
}

template <auto Body>
PyType_Slot slot(int id) {
  using F = decltype(Body);
  void* function = nullptr;
  if constexpr (std::is_same_v<F, Ref (*)(PyObject*)>) {
    unaryfunc f = [](PyObject* a) -> PyObject* { return guard_object([&] { return Body(a); }); };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, Ref (*)(PyObject*, PyObject*)>) {
    binaryfunc f = [](PyObject* a, PyObject* b) -> PyObject* {
      return guard_object([&] { return Body(a, b); });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, Ref (*)(PyObject*, PyObject*, PyObject*)>) {
    ternaryfunc f = [](PyObject* a, PyObject* b, PyObject* c) -> PyObject* {
      return guard_object([&] { return Body(a, b, c); });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, Ref (*)(PyObject*, PyObject*, int)>) {
    richcmpfunc f = [](PyObject* a, PyObject* b, int op) -> PyObject* {
      return guard_object([&] { return Body(a, b, op); });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, Ref (*)(PyTypeObject*, const Args&)>) {
    newfunc f = [](PyTypeObject* type, PyObject* args, PyObject* kwargs) -> PyObject* {
      return guard_object([&] { return Body(type, Args::tuple_dict(args, kwargs)); });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, Ref (*)(PyObject*, const Args&)>) {
    ternaryfunc f = [](PyObject* self, PyObject* args, PyObject* kwargs) -> PyObject* {
      return guard_object([&] { return Body(self, Args::tuple_dict(args, kwargs)); });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, Py_ssize_t (*)(PyObject*)>) {
    lenfunc f = [](PyObject* a) -> Py_ssize_t {
      return guard_value<Py_ssize_t>(-1, [&] { return Body(a); });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, bool (*)(PyObject*)>) {
    inquiry f = [](PyObject* a) -> int { return guard_value(-1, [&] { return Body(a) ? 1 : 0; }); };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, bool (*)(PyObject*, PyObject*)>) {
    objobjproc f = [](PyObject* a, PyObject* b) -> int {
      return guard_value(-1, [&] { return Body(a, b) ? 1 : 0; });
    };
    function = reinterpret_cast<void*>(f);
  } else if constexpr (std::is_same_v<F, void (*)(PyObject*, PyObject*, PyObject*)>) {
    objobjargproc f = [](PyObject* a, PyObject* b, PyObject* c) -> int {
      return guard_value(-1, [&] {
        Body(a, b, c);
        return 0;
      });
    };
    function = reinterpret_cast<void*>(f);
  } else {
    static_assert(!std::is_same_v<F, F>, "unsupported slot body");
  }
  return PyType_Slot{id, function};
}

}  // namespace qvm::py
