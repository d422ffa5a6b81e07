// A vector of trivially copyable elements in 16 bytes (pointer, 32-bit size,
// 32-bit capacity) for the term containers every expression holds. It keeps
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

template <typename T>
class CompactVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  // More elements than this cannot be counted in 32 bits: a request beyond
  // it fails as an allocation failure.
  static constexpr std::size_t kMaxSize = UINT32_MAX;

  CompactVector() noexcept = default;
  // A copy holds exactly the elements (no spare room), as std::vector's.
  CompactVector(const CompactVector& other) { assign_copy(other); }
  CompactVector(CompactVector&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  CompactVector& operator=(const CompactVector& other) {
    if (this != &other) {
      if (other.size_ > capacity_) {
        CompactVector(other).swap(*this);
      } else {
        copy_elements(data_, other.data_, other.size_);
        size_ = other.size_;
      }
    }
    return *this;
  }
  CompactVector& operator=(CompactVector&& other) noexcept {
    CompactVector(std::move(other)).swap(*this);
    return *this;
  }
  ~CompactVector() { std::free(data_); }

  void swap(CompactVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t k) noexcept { return data_[k]; }
  const T& operator[](std::size_t k) const noexcept { return data_[k]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  std::span<const T> span() const noexcept { return {data_, size_}; }

  void push_back(const T& value) {
    if (size_ == capacity_) {
      const T copy = value;  // value may live in the storage about to move
      grow_to(next_capacity(std::size_t{size_} + 1));
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = value;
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
    const std::size_t at = static_cast<std::size_t>(pos - data_);
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count == 0) return data_ + at;
    const std::size_t old_size = size_;
    resize_unwritten(old_size + count);
    std::memmove(data_ + at + count, data_ + at, (old_size - at) * sizeof(T));
    copy_elements(data_ + at, first, count);
    return data_ + at;
  }
  // Room equal to the size (none at all when empty).
  void shrink_to_fit() {
    if (capacity_ == size_) return;
    if (size_ == 0) {
      std::free(std::exchange(data_, nullptr));
      capacity_ = 0;
      return;
    }
    CompactVector(*this).swap(*this);
  }

 private:
  static void copy_elements(T* to, const T* from, std::size_t count) noexcept {
    if (count != 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
  }

  void assign_copy(const CompactVector& other) {
    if (other.size_ == 0) return;
    data_ = allocate(other.size_);
    capacity_ = other.size_;
    size_ = other.size_;
    copy_elements(data_, other.data_, size_);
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

  void grow_to(std::size_t n) {
    if (n > kMaxSize) throw std::bad_alloc();
    void* p = std::realloc(data_, n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = static_cast<std::uint32_t>(n);
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace qvm
