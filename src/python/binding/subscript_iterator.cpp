/*
 * Defines a garbage-collected iterator type, built once on first use, whose next step calls
 * object[index] with a Python int key and advances the index only on success. The iterator owns a
 * strong reference to the subscripted object. Dropping that reference is how it marks itself
 * finished, after which every later step returns null with no error set.
 */
#include "python/binding/subscript_iterator.hpp"

namespace qvm::py {
namespace {

// A Python object header followed by the position and the subscripted object; the type spec sizes
// instances by this struct.
struct SubscriptIterator {
  PyObject_HEAD
  Py_ssize_t index;
  PyObject* object;  // null once the iteration has ended
};

SubscriptIterator* as_iterator(PyObject* self) { return reinterpret_cast<SubscriptIterator*>(self); }

int iterator_traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of a heap type hold a reference to their type, so the type is visited along with the
  // object.
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_iterator(self)->object);
  return 0;
}

int iterator_clear(PyObject* self) {
  Py_CLEAR(as_iterator(self)->object);
  return 0;
}

void iterator_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Untracked before its reference is cleared and its memory freed. The type pointer is read first
  // because the type reference this instance held is dropped only after the object is gone.
  PyObject_GC_UnTrack(self);
  iterator_clear(self);
  PyObject_GC_Del(self);
  Py_DECREF(type);
}

PyObject* iterator_next(PyObject* self) {
  SubscriptIterator* iterator = as_iterator(self);
  // Held for the call: the subscript may run code that advances or ends
  // this very iterator.
  Ref object = Ref::borrow(iterator->object);
  if (!object) return nullptr;
  // The index is incremented after each successful lookup, so this stops before that increment
  // would overflow.
  if (iterator->index == PY_SSIZE_T_MAX) {
    PyErr_SetString(PyExc_OverflowError, "iter index too large");
    return nullptr;
  }
  Ref key = Ref::steal(PyLong_FromSsize_t(iterator->index));
  if (!key) return nullptr;
  PyObject* item = PyObject_GetItem(object.get(), key.get());
  if (item != nullptr) {
    ++iterator->index;
    return item;
  }
  // Only these two errors end the iteration, and dropping the object makes later calls stop at
  // once. Any other error stays set and leaves the index unchanged, so a later call retries the
  // same key.
  if (PyErr_ExceptionMatches(PyExc_IndexError) || PyErr_ExceptionMatches(PyExc_StopIteration)) {
    PyErr_Clear();
    Py_CLEAR(iterator->object);
  }
  return nullptr;
}

PyTypeObject* iterator_type() {
  // A null result from PyType_FromSpec is not stored, so the next call tries to build the type
  // again.
  static PyTypeObject* type = nullptr;  // kept for the life of the process
  if (type != nullptr) return type;
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&iterator_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void*>(&iterator_traverse)},
      {Py_tp_clear, reinterpret_cast<void*>(&iterator_clear)},
      {Py_tp_iter, reinterpret_cast<void*>(&PyObject_SelfIter)},
      {Py_tp_iternext, reinterpret_cast<void*>(&iterator_next)},
      {0, nullptr},
  };
  static PyType_Spec spec{"builtins.iterator", static_cast<int>(sizeof(SubscriptIterator)), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return type;
}

}  // namespace

PyObject* subscript_iterator(PyObject* object) {
  PyTypeObject* type = iterator_type();
  if (type == nullptr) return nullptr;
  SubscriptIterator* iterator = PyObject_GC_New(SubscriptIterator, type);
  if (iterator == nullptr) return nullptr;
  iterator->index = 0;
  iterator->object = Py_NewRef(object);
  PyObject_GC_Track(iterator);
  return reinterpret_cast<PyObject*>(iterator);
}

}  // namespace qvm::py
