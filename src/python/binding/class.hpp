// Binding classes: a class spec (one table per class) and the lazily created
// heap type built from it with PyType_FromSpec.
//
// A class is one accessor function that returns a function-local static
// Class<Payload>, constructed from its ClassSpec:
//
//   Class<CellPayload>& PyCell() {
//     static Class<CellPayload> cls(ClassSpec{
//         .name = "PyCell",
//         .text_signature = "(value=0)",      // classes with a constructor
//         .doc = "A shared counter.",
//         .subclassable = false,
//         .methods = {method<&cell_get>("get", "get($self)\n--\n\n")},
//         .getset = {},
//         .slots = {slot<&cell_new>(Py_tp_new), slot<&cell_repr>(Py_tp_repr)},
//         .attributes = {},
//     });
//     return cls;
//   }
//
// The type object is made on first use (module registration, a type check
// or an instance creation), once per process, under the qualified name
// "builtins.<name>". See toolkit.hpp for the whole recipe.
#pragma once

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "python/binding/convert.hpp"
#include "python/binding/instance.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

class ClassBase;

// A class attribute, computed once after the type object is made (for
// example an enumeration member, an instance of the class itself).
struct ClassAttribute {
  const char* name;
  std::function<Ref()> make;
};

// The one table that describes a class.
struct ClassSpec {
  const char* name = nullptr;            // Python name, "PyModel"
  const char* text_signature = nullptr;  // "(name, sense, env)"; only classes with a constructor
  const char* doc = nullptr;             // docstring; nullptr for none
  bool subclassable = false;
  std::vector<PyMethodDef> methods = {};
  std::vector<PyGetSetDef> getset = {};
  std::vector<PyType_Slot> slots = {};  // Py_tp_new makes the class instantiable
  std::vector<ClassAttribute> attributes = {};
  ClassBase& (*base)() = nullptr;  // nullptr: object
  // The constructor as a vectorcall (constructor_vectorcall<&body>()), for
  // classes that cannot be subclassed and are made often.
  vectorcallfunc vectorcall_new = nullptr;
};

// The type object of one class and how to make it; the payload-independent
// half of Class<Payload>.
class ClassBase {
 public:
  ClassBase(ClassSpec spec, std::size_t basic_size, destructor dealloc);
  ClassBase(const ClassBase&) = delete;
  ClassBase& operator=(const ClassBase&) = delete;

  const char* name() const noexcept { return spec_.name; }

  // The type object, made on first use. A failure to make it is an internal
  // fault "failed to create type object for `{name}`" (the underlying error
  // goes to the unraisable hook).
  PyTypeObject* type() {
    if (type_ != nullptr && (attributes_set_ || attributes_running_)) [[likely]]
      return type_;
    return type_slow();
  }
  // The form used by module registration: a failure raises RuntimeError
  // "An error occurred while initializing class {name}" with the underlying
  // error as __cause__.
  PyTypeObject* type_for_registration();

  // The object's type is the class or a subclass of it.
  bool is_instance(PyObject* object) {
    PyTypeObject* cls = type();
    return Py_IS_TYPE(object, cls) || PyType_IsSubtype(Py_TYPE(object), cls);
  }

 private:
  PyTypeObject* type_slow();
  // Makes the type and sets the class attributes; throws PythonErrorSet.
  void ensure();
  void create_type();
  void set_attributes();

  ClassSpec spec_;
  std::size_t basic_size_;
  destructor dealloc_;
  std::string qualified_name_;
  std::string internal_doc_;
  PyTypeObject* type_ = nullptr;
  bool attributes_set_ = false;
  bool attributes_running_ = false;
};

// A class whose instances carry a Payload.
template <typename Payload>
class Class : public ClassBase {
  static_assert(std::is_nothrow_move_constructible_v<Payload>, "payloads move without throwing");

 public:
  using Object = Instance<Payload>;

  explicit Class(ClassSpec spec) : ClassBase(std::move(spec), sizeof(Object), &dealloc) {}

  // The object as an instance, or TypeError
  // "'{type}' object cannot be cast as '{name}'".
  Object* downcast(PyObject* object) {
    if (!is_instance(object)) throw_downcast_error(object, name());
    return Object::from(object);
  }

  // A shared borrow of the payload for the rest of the call (the receiver of
  // a method); RuntimeError "Already mutably borrowed" while it is borrowed
  // exclusively.
  SharedBorrow<Payload> borrow(PyObject* object) {
    Object* instance = downcast(object);
    if (!SharedBorrow<Payload>::try_take(instance)) throw_already_mutably_borrowed();
    return SharedBorrow<Payload>(instance);
  }

  // An exclusive borrow; RuntimeError "Already borrowed" while any borrow is
  // held.
  ExclusiveBorrow<Payload> borrow_mut(PyObject* object) {
    Object* instance = downcast(object);
    if (!ExclusiveBorrow<Payload>::try_take(instance)) throw_already_borrowed();
    return ExclusiveBorrow<Payload>(instance);
  }

  // For operator slots, which answer NotImplemented rather than raise: no
  // value when the object is no instance or is borrowed exclusively.
  std::optional<SharedBorrow<Payload>> try_borrow(PyObject* object) {
    if (!is_instance(object)) return std::nullopt;
    Object* instance = Object::from(object);
    if (!SharedBorrow<Payload>::try_take(instance)) return std::nullopt;
    return SharedBorrow<Payload>(instance);
  }

  // No value when the object is no instance or is borrowed at all.
  std::optional<ExclusiveBorrow<Payload>> try_borrow_mut(PyObject* object) {
    if (!is_instance(object)) return std::nullopt;
    Object* instance = Object::from(object);
    if (!ExclusiveBorrow<Payload>::try_take(instance)) return std::nullopt;
    return ExclusiveBorrow<Payload>(instance);
  }

  // A new instance of the class holding the value (create_object). On
  // failure the value is released and the interpreter's error raised.
  Ref create(Payload value) { return create_in(type(), std::move(value)); }

  // The same for a given subclass (constructors receive the class called).
  Ref create_in(PyTypeObject* type, Payload value) {
    allocfunc alloc = type->tp_alloc != nullptr ? type->tp_alloc : PyType_GenericAlloc;
    PyObject* object = alloc(type, 0);
    if (object == nullptr) throw_python_error();
    Object* instance = Object::from(object);
    new (&instance->payload) Payload(std::move(value));
    new (&instance->borrows) std::atomic<Py_ssize_t>(0);
    return Ref::steal(object);
  }

 private:
  static void dealloc(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    Object::from(object)->payload.~Payload();
    type->tp_free(object);
    Py_DECREF(type);
  }
};

// The wrapper attribute through which Python objects carry one of ours
// ("_m" for models, "_env" for environments, ...), with the TypeError text of
// a failed conversion ("Expected (Py)Model").
class WrapperAttribute {
 public:
  WrapperAttribute(const char* attribute, const char* message) : attribute_(attribute), message_(message) {}

  // The attribute's value (new reference), or null when the lookup raised
  // (the exception is discarded).
  Ref lookup(PyObject* object) const;
  [[noreturn]] void fail() const;

 private:
  const char* attribute_;
  const char* message_;
  mutable PyObject* interned_ = nullptr;
};

// The extract_arg pattern: `take(payload)` on an instance of `cls`, else on
// the value of the wrapper attribute when that is an instance (one level
// only), else TypeError with the wrapper's message. The payload is read under
// a shared borrow; `take` must copy what it needs (a handle, a value).
template <typename Payload, typename Take>
auto extract_arg(Class<Payload>& cls, const WrapperAttribute& wrapper, PyObject* object, Take&& take)
    -> std::invoke_result_t<Take, const Payload&> {
  if (auto borrowed = cls.try_borrow(object)) return take(**borrowed);
  if (Ref inner = wrapper.lookup(object)) {
    if (auto borrowed = cls.try_borrow(inner.get())) return take(**borrowed);
  }
  wrapper.fail();
}

}  // namespace qvm::py
