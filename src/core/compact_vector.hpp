// A vector of trivially copyable elements for the term containers every
// expression holds: 16 bytes (pointer, 32-bit size, 32-bit capacity). With
// InlineCapacity > 0 the first elements live in place of the pointer, so
// that a vector of that many elements allocates nothing (the linear part of
// an expression holds one term more often than any other number). It keeps
// std::vector's meaning for the operations it has; growth leaves new
// elements unwritten (resize_unwritten) where the caller fills them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace qvm {

namespace detail {

// The elements' place: a heap pointer, or InlineCapacity elements in its
// stead (the vector's capacity says which one is in use).
template <typename T, std::size_t InlineCapacity>
union CompactStorage {
  struct Local {
    T items[InlineCapacity];
  };
  Local local{};
  T* heap;
};

template <typename T>
union CompactStorage<T, 0> {
  T* heap = nullptr;
};

}  // namespace detail

template <typename T, std::size_t InlineCapacity = 0>
class CompactVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  using Storage = detail::CompactStorage<T, InlineCapacity>;

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  // More elements than this cannot be counted in 32 bits: a request beyond
  // it fails as an allocation failure.
  static constexpr std::size_t kMaxSize = UINT32_MAX;
  static constexpr std::size_t kInlineCapacity = InlineCapacity;
  static_assert(InlineCapacity < kMaxSize);

  CompactVector() noexcept = default;
  // A copy holds exactly the elements (no spare room beyond the inline
  // room), as std::vector's.
  CompactVector(const CompactVector& other) { assign_copy(other); }
  // The moved-from vector is empty and holds no heap room.
  CompactVector(CompactVector&& other) noexcept
      : storage_(other.storage_), size_(other.size_), capacity_(other.capacity_) {
    other.forget_elements();
  }
  CompactVector& operator=(const CompactVector& other) {
    if (this != &other) {
      if (other.size_ > capacity_) {
        CompactVector(other).swap(*this);
      } else {
        copy_elements(data(), other.data(), other.size_);
        size_ = other.size_;
      }
    }
    return *this;
  }
  CompactVector& operator=(CompactVector&& other) noexcept {
    CompactVector(std::move(other)).swap(*this);
    return *this;
  }
  ~CompactVector() {
    if (on_heap()) std::free(storage_.heap);
  }

  void swap(CompactVector& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::size_t size() const noexcept { return size_; }
  // The room in all, the inline room included.
  std::size_t capacity() const noexcept { return capacity_; }
  // The room allocated on the heap: 0 while the elements are inline.
  std::size_t heap_capacity() const noexcept { return on_heap() ? capacity_ : 0; }
  bool empty() const noexcept { return size_ == 0; }
  const T* data() const noexcept {
    if constexpr (InlineCapacity == 0) {
      return storage_.heap;  // null while there is no room
    } else {
      return on_heap() ? storage_.heap : storage_.local.items;
    }
  }
  T* data() noexcept { return const_cast<T*>(std::as_const(*this).data()); }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  T& operator[](std::size_t k) noexcept { return data()[k]; }
  const T& operator[](std::size_t k) const noexcept { return data()[k]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }
  std::span<const T> span() const noexcept { return {data(), size_}; }

  void push_back(const T& value) {
    if (size_ == capacity_) {
      const T copy = value;  // value may live in the storage about to move
      grow_to(next_capacity(std::size_t{size_} + 1));
      data()[size_++] = copy;
      return;
    }
    data()[size_++] = value;
  }
  // Room for n elements in all (exactly n when it grows).
  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }
  // Keeps the room, as std::vector::clear.
  void clear() noexcept { size_ = 0; }
  // Drops the elements from n on; n is at most size().
  void truncate(std::size_t n) noexcept {
    if (n < size_) size_ = static_cast<std::uint32_t>(n);
  }
  // Size n; elements beyond the old size are left unwritten.
  void resize_unwritten(std::size_t n) {
    if (n > capacity_) grow_to(next_capacity(n));
    size_ = static_cast<std::uint32_t>(n);
  }
  // Inserts [first, last) before pos; the inserted range lies outside this vector.
  T* insert(const T* pos, const T* first, const T* last) {
    const std::size_t at = static_cast<std::size_t>(pos - data());
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count == 0) return data() + at;
    const std::size_t old_size = size_;
    resize_unwritten(old_size + count);
    T* const items = data();
    std::memmove(static_cast<void*>(items + at + count), static_cast<const void*>(items + at), (old_size - at) * sizeof(T));
    copy_elements(items + at, first, count);
    return items + at;
  }
  // Room equal to the size, or the inline room when the elements fit there
  // (then nothing stays allocated).
  void shrink_to_fit() {
    if (!on_heap() || capacity_ == size_) return;
    if (size_ <= InlineCapacity) {
      T* const heap = storage_.heap;
      use_local();
      if constexpr (InlineCapacity > 0) copy_elements(local(), heap, size_);
      std::free(heap);
      capacity_ = InlineCapacity;
      return;
    }
    CompactVector(*this).swap(*this);
  }

 private:
  static void copy_elements(T* to, const T* from, std::size_t count) noexcept {
    if (count != 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
  }

  // Inline room is in use exactly while the capacity is the inline one.
  bool on_heap() const noexcept { return capacity_ > InlineCapacity; }
  const T* local() const noexcept {
    if constexpr (InlineCapacity == 0) {
      return nullptr;
    } else {
      return storage_.local.items;
    }
  }
  T* local() noexcept { return const_cast<T*>(std::as_const(*this).local()); }
  // Makes the inline room the storage in use (its elements unwritten).
  void use_local() noexcept {
    if constexpr (InlineCapacity == 0) {
      storage_.heap = nullptr;
    } else {
      ::new (static_cast<void*>(&storage_.local)) typename Storage::Local;
    }
  }
  // Empty, with the inline room and nothing owned (the elements were handed on).
  void forget_elements() noexcept {
    use_local();
    size_ = 0;
    capacity_ = InlineCapacity;
  }

  void assign_copy(const CompactVector& other) {
    if (other.size_ <= InlineCapacity) {
      if constexpr (InlineCapacity > 0) {
        if (other.on_heap()) {
          std::copy_n(other.storage_.heap, other.size_, local());
        } else {
          storage_ = other.storage_;  // the whole inline room: a copy of fixed size
        }
      }
      size_ = other.size_;
      return;
    }
    storage_.heap = allocate(other.size_);
    capacity_ = other.size_;
    size_ = other.size_;
    copy_elements(storage_.heap, other.storage_.heap, size_);
  }

  // At least `needed`, and at least twice the room (amortised appends).
  std::size_t next_capacity(std::size_t needed) const noexcept {
    const std::size_t doubled = 2 * std::size_t{capacity_};
    return std::min(std::max(needed, doubled), std::max(needed, kMaxSize));
  }

  static T* allocate(std::size_t n) {
    if (n > kMaxSize) throw std::bad_alloc();
    void* p = std::malloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  // n is beyond the capacity (so beyond the inline room).
  void grow_to(std::size_t n) {
    if (n > kMaxSize) throw std::bad_alloc();
    if (on_heap()) {
      void* p = std::realloc(storage_.heap, n * sizeof(T));
      if (p == nullptr) throw std::bad_alloc();
      storage_.heap = static_cast<T*>(p);
    } else {
      T* const p = allocate(n);
      if constexpr (InlineCapacity > 0) copy_elements(p, local(), size_);
      storage_.heap = p;
    }
    capacity_ = static_cast<std::uint32_t>(n);
  }

  Storage storage_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = InlineCapacity;
};

}  // namespace qvm
