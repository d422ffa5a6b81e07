// The layout of every instance of a binding class, and its borrows.
//
// An instance is the interpreter's object header, the class's payload (a C++
// value, usually a SharedHandle of a core object) and a borrow counter: 0
// free, n > 0 shared borrows held, -1 one exclusive borrow held. The counter
// guards the Python object's payload against re-entrant use within one
// thread (a method that calls back into Python which reaches the same
// object); the core object behind a handle has its own reader/writer lock.
//
// Borrows are taken and released only with the interpreter lock held (the
// module never runs Python-facing code without it, and being a single-phase
// module it keeps the lock enabled even on free-threaded interpreters), so
// the counter is read and written with plain atomic loads and stores: a
// locked read-modify-write would cost more than the rest of a method call.
#pragma once

#include <atomic>
#include <utility>

#include "python/binding/ref.hpp"

namespace qvm::py {

template <typename Payload>
struct Instance {
  PyObject_HEAD Payload payload;
  std::atomic<Py_ssize_t> borrows;

  static Instance* from(PyObject* object) noexcept { return reinterpret_cast<Instance*>(object); }
};

// Raise RuntimeError "Already mutably borrowed" / "Already borrowed".
[[noreturn]] void throw_already_mutably_borrowed();
[[noreturn]] void throw_already_borrowed();

// A shared borrow of an instance's payload for the rest of a call. Holds a
// reference to the object, so the payload outlives the borrow.
template <typename Payload>
class SharedBorrow {
 public:
  // Takes the borrow; false when the payload is borrowed exclusively.
  static bool try_take(Instance<Payload>* instance) noexcept {
    const Py_ssize_t count = instance->borrows.load(std::memory_order_relaxed);
    if (count < 0) return false;
    instance->borrows.store(count + 1, std::memory_order_relaxed);
    return true;
  }

  // Adopts a borrow taken by try_take.
  explicit SharedBorrow(Instance<Payload>* instance) noexcept : instance_(instance) {
    Py_INCREF(reinterpret_cast<PyObject*>(instance));
  }
  SharedBorrow(SharedBorrow&& other) noexcept : instance_(std::exchange(other.instance_, nullptr)) {}
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (instance_ == nullptr) return;
    detail::park_if_ended();  // gives nothing back on a thread the interpreter ended
    instance_->borrows.store(instance_->borrows.load(std::memory_order_relaxed) - 1,
                             std::memory_order_relaxed);
    detail::drop_reference(reinterpret_cast<PyObject*>(instance_));
  }

  const Payload& operator*() const noexcept { return instance_->payload; }
  const Payload* operator->() const noexcept { return &instance_->payload; }
  PyObject* object() const noexcept { return reinterpret_cast<PyObject*>(instance_); }

 private:
  Instance<Payload>* instance_;
};

// An exclusive borrow of an instance's payload for the rest of a call.
template <typename Payload>
class ExclusiveBorrow {
 public:
  static bool try_take(Instance<Payload>* instance) noexcept {
    if (instance->borrows.load(std::memory_order_relaxed) != 0) return false;
    instance->borrows.store(-1, std::memory_order_relaxed);
    return true;
  }

  explicit ExclusiveBorrow(Instance<Payload>* instance) noexcept : instance_(instance) {
    Py_INCREF(reinterpret_cast<PyObject*>(instance));
  }
  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : instance_(std::exchange(other.instance_, nullptr)) {}
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (instance_ == nullptr) return;
    detail::park_if_ended();  // gives nothing back on a thread the interpreter ended
    instance_->borrows.store(0, std::memory_order_relaxed);
    detail::drop_reference(reinterpret_cast<PyObject*>(instance_));
  }

  Payload& operator*() const noexcept { return instance_->payload; }
  Payload* operator->() const noexcept { return &instance_->payload; }
  PyObject* object() const noexcept { return reinterpret_cast<PyObject*>(instance_); }

 private:
  Instance<Payload>* instance_;
};

}  // namespace qvm::py
