/*
 * Builds the heap type object for a binding class from its ClassSpec, then stores the class
 * attributes in it. The constructor derives the qualified name and docstring and appends the
 * sentinel table entries. create_type turns the spec into a slot list and calls PyType_FromSpec,
 * and set_attributes then computes the attributes and writes them into the type's dict. ensure
 * runs the two steps in that order, guarded by type_ and the two attribute flags, so that a type()
 * call made while attributes are being computed returns the partly built type instead of
 * recursing. type_slow turns a failure into an internal fault, and type_for_registration turns it
 * into a chained RuntimeError.
 */
#include "python/binding/class.hpp"

#include <algorithm>
#include <utility>

#include "error/internal_fault.hpp"
#include "python/binding/entries.hpp"

namespace qvm::py {
namespace {

// Linear scan over the spec's own slots, used to see whether the spec already supplies a slot
// before a default adapter is added.
bool has_slot(const std::vector<PyType_Slot>& slots, int id) {
  return std::any_of(slots.begin(), slots.end(), [id](const PyType_Slot& slot) { return slot.slot == id; });
}

// Classes with a subscript also answer the sequence protocol: the integer
// index becomes a Python int handed to the subscript.
PyObject* sequence_item(PyObject* self, Py_ssize_t index) {
  // Index 3 becomes the int 3 and goes to mp_subscript, so sequence access and mapping access
  // reach the same body.
  PyObject* key = PyLong_FromSsize_t(index);
  if (key == nullptr) return nullptr;
  PyObject* result = Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key);
  // The key is released whether the subscript succeeded or failed; a null result leaves its error
  // set for the caller.
  Py_DECREF(key);
  return result;
}

// The same for assignment (a value) and deletion (null).
int sequence_assign_item(PyObject* self, Py_ssize_t index, PyObject* value) {
  PyObject* key = PyLong_FromSsize_t(index);
  if (key == nullptr) return -1;
  // A null value is forwarded unchanged, and mp_ass_subscript treats that as deletion.
  const int status = Py_TYPE(self)->tp_as_mapping->mp_ass_subscript(self, key, value);
  Py_DECREF(key);
  return status;
}

// Raises RuntimeError(message) with the pending error as its __cause__.
[[noreturn]] void throw_runtime_error_from_pending(const std::string& message) {
  // Takes the pending exception out of the error indicator, so the calls below start with no error
  // set; cause now owns that reference.
  PyObject* cause = PyErr_GetRaisedException();
  PyObject* text = PyUnicode_FromString(message.c_str());
  // Building the text or the exception can itself fail; then that new error is raised and the
  // original cause is dropped.
  PyObject* error = text != nullptr ? PyObject_CallOneArg(PyExc_RuntimeError, text) : nullptr;
  Py_XDECREF(text);
  if (error == nullptr) {
    Py_XDECREF(cause);
    throw_python_error();
  }
  // PyException_SetCause steals the cause reference, so it is not released here.
  if (cause != nullptr) PyException_SetCause(error, cause);
  // PyErr_SetRaisedException steals the new exception; the throw then unwinds with the error set,
  // as the other binding throwers do.
  PyErr_SetRaisedException(error);
  throw PythonErrorSet{};
}

}  // namespace

ClassBase::ClassBase(ClassSpec spec, std::size_t basic_size, destructor dealloc)
    : spec_(std::move(spec)), basic_size_(basic_size), dealloc_(dealloc) {
  // Example: the name "PyCell" gives "builtins.PyCell".
  qualified_name_ = std::string("builtins.") + spec_.name;
  if (spec_.text_signature != nullptr) {
    // With text_signature "(value=0)" the doc starts "PyCell(value=0)\n--\n\n", the form the
    // interpreter reads __text_signature__ from; the docstring follows it.
    internal_doc_ = std::string(spec_.name) + spec_.text_signature + "\n--\n\n";
    if (spec_.doc != nullptr) internal_doc_ += spec_.doc;
  } else if (spec_.doc != nullptr) {
    internal_doc_ = spec_.doc;
  }
  // The interpreter needs the tables to end in a zeroed sentinel and to live
  // as long as the type.
  spec_.methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  spec_.getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
}

void ClassBase::create_type() {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)});
  if (!internal_doc_.empty()) {
    slots.push_back({Py_tp_doc, const_cast<char*>(internal_doc_.c_str())});
  }
  // A size of 1 means only the sentinel, so a class with no methods passes no table at all.
  if (spec_.methods.size() > 1) slots.push_back({Py_tp_methods, spec_.methods.data()});
  if (spec_.getset.size() > 1) slots.push_back({Py_tp_getset, spec_.getset.data()});
  // The spec's own slots are copied as given, after the dealloc, doc and table slots.
  for (const PyType_Slot& slot : spec_.slots) slots.push_back(slot);
  // A subscript makes the class a sequence too (it passes the interpreter's
  // sequence check, and without __iter__ it iterates as obj[0], obj[1], ...
  // until IndexError).
  if (has_slot(spec_.slots, Py_mp_subscript) && !has_slot(spec_.slots, Py_sq_item)) {
    slots.push_back({Py_sq_item, reinterpret_cast<void*>(&sequence_item)});
  }
  if (has_slot(spec_.slots, Py_mp_ass_subscript) && !has_slot(spec_.slots, Py_sq_ass_item)) {
    slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&sequence_assign_item)});
  }
  Ref base;
  if (spec_.base != nullptr) {
    // Calling spec_.base() makes the base class's type first, so a base is always created before
    // its subclass.
    base = Ref::borrow(reinterpret_cast<PyObject*>(spec_.base().type()));
    slots.push_back({Py_tp_base, base.get()});
  }
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (spec_.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  // Without a tp_new, calling the class from Python fails; instances are made in C++ through
  // Class::create.
  if (!has_slot(spec_.slots, Py_tp_new)) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;

  // basic_size is the size Class passes in (sizeof its Instance<Payload>); an item size of 0 makes
  // instances fixed-size.
  PyType_Spec type_spec{qualified_name_.c_str(), static_cast<int>(basic_size_), 0, flags, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (type == nullptr) throw_python_error();
  type_ = reinterpret_cast<PyTypeObject*>(type);  // kept for the life of the process
  if (spec_.vectorcall_new != nullptr) {
    // A subclassable class with a vectorcall constructor is an internal fault rather than a Python
    // error.
    if (spec_.subclassable) internal_fault("a vectorcall constructor on a subclassable class");
    type_->tp_vectorcall = spec_.vectorcall_new;
  }
}

void ClassBase::set_attributes() {
  // Every attribute is computed before any is stored, so a failing make() leaves none of them in
  // the type's dict.
  std::vector<std::pair<const char*, Ref>> values;
  values.reserve(spec_.attributes.size());
  // While this flag is set, type() returns the type as it stands, so a make() that builds an
  // instance of this same class does not re-enter set_attributes.
  attributes_running_ = true;
  try {
    for (const ClassAttribute& attribute : spec_.attributes) {
      try {
        values.emplace_back(attribute.name, attribute.make());
      } catch (const PythonErrorSet&) {
        // Example: a failing make for an attribute zero of PyCell raises RuntimeError "An error
        // occurred while initializing `PyCell.zero`" with the make's error as __cause__.
        throw_runtime_error_from_pending(std::string("An error occurred while initializing `") + spec_.name +
                                         "." + attribute.name + "`");
      }
    }
    for (auto& [attribute_name, value] : values) {
      // Writing straight into tp_dict bypasses the type's attribute-setting path, which is why
      // PyType_Modified is called afterwards to drop cached lookups.
      if (PyDict_SetItemString(type_->tp_dict, attribute_name, value.get()) < 0) {
        throw_runtime_error_from_pending(std::string("An error occurred while initializing `") + spec_.name +
                                         ".__dict__`");
      }
    }
  } catch (...) {
    // The flag is reset on any failure while attributes_set_ stays false, so a later ensure()
    // tries again.
    attributes_running_ = false;
    throw;
  }
  PyType_Modified(type_);
  attributes_running_ = false;
  attributes_set_ = true;
}

void ClassBase::ensure() {
  // A type made by an earlier call whose attributes failed is reused; only set_attributes runs
  // again.
  if (type_ == nullptr) create_type();
  if (!attributes_set_ && !attributes_running_) set_attributes();
}

PyTypeObject* ClassBase::type_slow() {
  try {
    ensure();
  } catch (const PythonErrorSet&) {
    // The underlying error goes to sys.unraisablehook first, since the fault text carries only the
    // class name.
    PyErr_WriteUnraisable(nullptr);
    internal_fault(std::string("failed to create type object for `") + spec_.name + "`");
  }
  return type_;
}

PyTypeObject* ClassBase::type_for_registration() {
  try {
    ensure();
  } catch (const PythonErrorSet&) {
    // Registration gets a catchable RuntimeError whose __cause__ is the original error.
    throw_runtime_error_from_pending(std::string("An error occurred while initializing class ") + spec_.name);
  }
  return type_;
}

Ref WrapperAttribute::lookup(PyObject* object) const {
  // The name is interned on the first lookup and kept in the mutable member, which lets lookup
  // stay const.
  if (interned_ == nullptr) {
    interned_ = PyUnicode_InternFromString(attribute_);  // kept for the life of the process
    if (interned_ == nullptr) throw_python_error();
  }
  PyObject* value = PyObject_GetAttr(object, interned_);
  // Any lookup failure, AttributeError or another, is cleared and yields an empty Ref, which
  // extract_arg treats as having no wrapper.
  if (value == nullptr) PyErr_Clear();
  return Ref::steal(value);
}

[[noreturn]] void WrapperAttribute::fail() const { throw_error(PyExc_TypeError, message_); }

[[noreturn]] void throw_cannot_delete_attribute() {
  throw_error(PyExc_AttributeError, "can't delete attribute");
}

[[noreturn]] void throw_already_mutably_borrowed() {
  throw_error(PyExc_RuntimeError, "Already mutably borrowed");
}

[[noreturn]] void throw_already_borrowed() { throw_error(PyExc_RuntimeError, "Already borrowed"); }

}  // namespace qvm::py
