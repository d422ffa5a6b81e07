// A shared, lock-guarded handle of one core object.
//
// Lock policy (the one place it is written down)
// -----------------------------------------------
// Native locks, outermost first; a lock is only ever taken while holding
// locks above it in this list, never below:
//   1. the writer side of one target handle (an in-place edit), or reader
//      sides of operand handles (e * f, a comparison);
//   2. reader sides of further operand handles, each after same_object()
//      ruled out an alias of a handle already held (an alias is copied
//      first, so no lock is asked for twice);
//   3. an environment's lock (ArcEnv::read/write), reader or writer side;
//   4. a stripe lock of the term containers (core/stripe_lock.hpp), held
//      only inside one const read of a Linear or Quadratic.
// No Python code runs while a native lock, or a borrow of a Python object's
// payload, is held: arguments are converted, attributes looked up and
// callbacks run before (snapshot first), and Python objects are made and
// released after. The interpreter lock stays held throughout such work, so
// two threads never hold native locks at once; it is released only around
// work that touches no object Python can already reach, never around work
// on shared objects, so no thread meets a borrow or a lock it could not have
// met before. The one way to release it is python/binding/gil.hpp: decoding
// bytes into new objects and compressing a message already written out of
// its object, above one input size; parsing a file into a new model and
// writing a text to a file, always.
//
// Native code calls back into Python only for a pass written in Python (its
// forward, run or backward step), an if-else condition and an artifact
// class, and drops Python objects it holds; each time it first takes the
// interpreter lock back (WithGil in python/binding/gil.hpp; a thread that
// holds it keeps it), since the run loop, a backward walk or a destructor
// may reach such a call from native code on any thread. A run works on its own copies of the
// model and context, so no native lock is held across the call.
//
// Binding classes wrap core objects (environments, expressions, models, ...)
// through a SharedHandle<T>: copying the handle shares the object, and the
// object lives until its last handle is gone. Every access goes through a
// guard: read() takes the reader side of the object's lock, write() the
// writer side. The lock is not re-entrant, so a call that touches two handles
// must first ask same_object(a, b): when both denote one object, it copies
// the operand (under a reader guard) before taking the writer side.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace qvm {

template <typename T>
class SharedHandle;
template <typename T>
class SharedPart;

namespace detail {

// A per-thread stack of freed blocks of one size, so that cells made and
// dropped in bursts (one per operator result; a sum releases hundreds at
// once) skip the general allocator. Blocks freed on another thread than the
// one that made them simply join that thread's stack. The stack holds at
// most kCacheBytes and is released when its thread ends; blocks freed after
// that go back to the general allocator.
template <std::size_t Size>
class BlockCache {
  static_assert(Size >= sizeof(void*));

 public:
  static void* take() {
    State& state = local();
    if (state.head != nullptr) {
      Node* node = state.head;
      state.head = node->next;
      --state.count;
      return node;
    }
    return ::operator new(Size);
  }

  static void give(void* block) noexcept {
    State& state = local();
    if (state.closed || state.count >= kCapacity) {
      ::operator delete(block);
      return;
    }
    if (!state.registered) {
      state.registered = true;
      thread_local Drainer drainer;  // empties the stack when the thread ends
      (void)drainer;
    }
    state.head = ::new (block) Node{state.head};
    ++state.count;
  }

 private:
  static constexpr std::size_t kCacheBytes = std::size_t{256} << 10;
  static constexpr std::size_t kCapacity = kCacheBytes / Size > 0 ? kCacheBytes / Size : 1;

  struct Node {
    Node* next;
  };
  // Trivial, so that it is usable from the first to the last moment of the
  // thread without an initialisation guard.
  struct State {
    Node* head = nullptr;
    std::size_t count = 0;
    bool registered = false;
    bool closed = false;
  };
  struct Drainer {
    ~Drainer() {
      State& state = local();
      state.closed = true;
      while (state.head != nullptr) {
        Node* node = state.head;
        state.head = node->next;
        ::operator delete(static_cast<void*>(node));
      }
      state.count = 0;
    }
  };

  // The default (dynamic) TLS model: the extension is loaded with dlopen,
  // where static TLS space is a small shared reserve that may run out.
  static State& local() noexcept {
    constinit thread_local State state;
    return state;
  }
};

// The allocator of shared cells: single objects come from the BlockCache of
// their size.
template <typename T>
struct CellAllocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  CellAllocator() noexcept = default;
  template <typename U>
  CellAllocator(const CellAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) {
    if (n == 1) return static_cast<T*>(BlockCache<sizeof(T)>::take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1) {
      BlockCache<sizeof(T)>::give(p);
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }

  template <typename U>
  friend bool operator==(const CellAllocator&, const CellAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace detail

// Reader access to the object of a handle; holds the reader side of its lock.
template <typename T>
class ReadGuard {
 public:
  const T& operator*() const noexcept { return *value_; }
  const T* operator->() const noexcept { return value_; }
  const T& get() const noexcept { return *value_; }

 private:
  friend class SharedHandle<T>;
  friend class SharedPart<T>;
  ReadGuard(std::shared_mutex& mutex, const T& value) : lock_(mutex), value_(&value) {}

  std::shared_lock<std::shared_mutex> lock_;
  const T* value_;
};

// Writer access to the object of a handle; holds the writer side of its lock.
template <typename T>
class WriteGuard {
 public:
  T& operator*() const noexcept { return *value_; }
  T* operator->() const noexcept { return value_; }
  T& get() const noexcept { return *value_; }

 private:
  friend class SharedHandle<T>;
  friend class SharedPart<T>;
  WriteGuard(std::shared_mutex& mutex, T& value) : lock_(mutex), value_(&value) {}

  std::unique_lock<std::shared_mutex> lock_;
  T* value_;
};

template <typename T>
class SharedHandle {
 public:
  using element_type = T;

  // A handle of a new object built from the arguments.
  template <typename... Args>
  static SharedHandle make(Args&&... args) {
    return SharedHandle(std::allocate_shared<Cell>(detail::CellAllocator<Cell>(), std::forward<Args>(args)...));
  }

  ReadGuard<T> read() const { return ReadGuard<T>(cell_->mutex, cell_->value); }
  WriteGuard<T> write() const { return WriteGuard<T>(cell_->mutex, cell_->value); }

  // A copy of the object, taken under the reader side of its lock.
  T snapshot() const { return *read(); }

  // Number of handles that share the object (for tests and diagnostics).
  long use_count() const noexcept { return cell_.use_count(); }

  // The object without its lock when this is the only handle, else nullptr.
  // Only for callers that know no other thread can be using the object
  // through this very handle (the bindings: all their native code runs
  // under the interpreter lock, and every other user holds its own handle).
  const T* if_unshared() const noexcept { return cell_.use_count() == 1 ? &cell_->value : nullptr; }
  // The same for editing (the handle's holder is then its only user).
  T* if_unshared_mut() noexcept { return cell_.use_count() == 1 ? &cell_->value : nullptr; }

  // True when both handles denote one object, so that locking both would
  // lock one mutex twice.
  friend bool same_object(const SharedHandle& a, const SharedHandle& b) noexcept {
    return a.cell_ == b.cell_;
  }

  // A handle of one part of the object (the member `project` returns), or of
  // the whole object: it keeps the object alive and locks the object's own
  // lock, as an aliasing shared pointer does. See SharedPart.
  template <typename Part, typename Project>
  SharedPart<Part> part(Project&& project) const {
    Part& part = project(cell_->value);
    return SharedPart<Part>(std::shared_ptr<void>(cell_), &cell_->mutex, &part, &kOwnerTag);
  }
  SharedPart<T> whole() && {
    T* value = &cell_->value;
    std::shared_mutex* mutex = &cell_->mutex;
    return SharedPart<T>(std::shared_ptr<void>(std::move(cell_)), mutex, value, &kOwnerTag);
  }
  SharedPart<T> whole() const& { return SharedHandle(*this).whole(); }

  // The handle of the object a part belongs to, when that object is a T.
  template <typename Part>
  static std::optional<SharedHandle> owner_of(const SharedPart<Part>& part) {
    if (part.owner_tag_ != &kOwnerTag) return std::nullopt;
    return SharedHandle(std::static_pointer_cast<Cell>(part.owner_));
  }
  // True when the part belongs to this handle's object (and so shares its
  // lock).
  template <typename Part>
  bool owns(const SharedPart<Part>& part) const noexcept {
    return part.mutex_ == &cell_->mutex;
  }

 private:
  template <typename U>
  friend class SharedPart;
  // Its address tells parts of a T's object from parts of other objects.
  static constexpr char kOwnerTag = 0;

  struct Cell {
    template <typename... Args>
    explicit Cell(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::shared_mutex mutex;
    T value;
  };

  explicit SharedHandle(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}

  std::shared_ptr<Cell> cell_;
};

// A handle of a part of a shared object: a member of it (a model's
// objective), or the whole object. It keeps the whole object alive and
// guards the part with the object's own lock, so a view of a member needs
// no copy and no lock of its own, and two parts of one object are known to
// share a lock (same_lock). Made by SharedHandle::part() and ::whole().
template <typename T>
class SharedPart {
 public:
  using element_type = T;

  ReadGuard<T> read() const { return ReadGuard<T>(*mutex_, *value_); }
  WriteGuard<T> write() const { return WriteGuard<T>(*mutex_, *value_); }
  T snapshot() const { return *read(); }

  long use_count() const noexcept { return owner_.use_count(); }
  // The part without its lock when this is the only handle of the whole
  // object, else nullptr (see SharedHandle::if_unshared).
  const T* if_unshared() const noexcept { return owner_.use_count() == 1 ? value_ : nullptr; }
  // The same for editing (the handle's holder is then its only user).
  T* if_unshared_mut() noexcept { return owner_.use_count() == 1 ? value_ : nullptr; }

  // True when both denote one part.
  friend bool same_object(const SharedPart& a, const SharedPart& b) noexcept { return a.value_ == b.value_; }
  // True when both are guarded by one lock (parts of one object).
  template <typename U>
  bool same_lock(const SharedPart<U>& other) const noexcept {
    return mutex_ == other.mutex_;
  }

 private:
  template <typename U>
  friend class SharedHandle;
  template <typename U>
  friend class SharedPart;

  SharedPart(std::shared_ptr<void> owner, std::shared_mutex* mutex, T* value, const void* owner_tag) noexcept
      : owner_(std::move(owner)), mutex_(mutex), value_(value), owner_tag_(owner_tag) {}

  std::shared_ptr<void> owner_;  // the owner's cell
  std::shared_mutex* mutex_;     // the owner's lock
  T* value_;                     // the part, inside the owner's cell
  const void* owner_tag_;        // which kind of object owns it
};

}  // namespace qvm
