// Reference copy of the previous reader (see reader.hpp).
// A list of items that grows by whole blocks: appending never moves what is
// there, so a long list is written once (no copies when it grows, and no
// second buffer beside it while it does).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qvm::mps_reference {

template <typename T>
class BlockList {
 public:
  static constexpr std::size_t kBlockBits = 16;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  void push_back(const T& item) {
    if ((size_ & (kBlockSize - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size())
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
    blocks_[size_ >> kBlockBits][size_ & (kBlockSize - 1)] = item;
    ++size_;
  }

  const T& operator[](std::size_t k) const noexcept { return blocks_[k >> kBlockBits][k & (kBlockSize - 1)]; }
  T& operator[](std::size_t k) noexcept { return blocks_[k >> kBlockBits][k & (kBlockSize - 1)]; }

  // Calls f on every item in order.
  template <typename F>
  void for_each(F&& f) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t n = b + 1 < blocks_.size() ? kBlockSize : size_ - b * kBlockSize;
      for (std::size_t i = 0; i < n; ++i) f(blocks_[b][i]);
    }
  }

  void clear() noexcept {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace qvm::mps_reference
