// The stored values of one sample column: a vector of its own, or a run of
// a block shared with the other columns built from the same matrix
// (column_block.hpp). Readers see one contiguous array either way; a run
// that has to grow past its room moves into a vector of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/column_block.hpp"

namespace qvm {

class ColumnValues {
 public:
  using value_type = double;
  using iterator = const double*;
  using const_iterator = const double*;

  ColumnValues() = default;
  explicit ColumnValues(std::vector<double> values) : own_(std::move(values)) {}
  // Run `index` of `block`, empty, with room for the block's capacity.
  ColumnValues(std::shared_ptr<ColumnBlock> block, std::size_t index);

  // A copy always owns its values: a run belongs to one holder.
  ColumnValues(const ColumnValues& other);
  ColumnValues& operator=(const ColumnValues& other);
  ColumnValues(ColumnValues&& other) noexcept;
  ColumnValues& operator=(ColumnValues&& other) noexcept;
  ~ColumnValues();

  const double* data() const { return block_ ? run_ : own_.data(); }
  std::size_t size() const { return block_ ? run_size_ : own_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return block_ ? block_->capacity() : own_.capacity(); }
  const double* begin() const { return data(); }
  const double* end() const { return data() + size(); }
  double operator[](std::size_t index) const { return data()[index]; }
  double back() const { return data()[size() - 1]; }
  std::vector<double> to_vector() const { return std::vector<double>(begin(), end()); }

  // The values, to be changed in place.
  double* mutable_data() { return block_ ? run_ : own_.data(); }
  void push_back(double value);
  // `values` may lie in this column.
  void append(std::span<const double> values);
  // Keeps the first `n` values (no more than there are).
  void truncate(std::size_t n);
  void reserve(std::size_t n);

  friend bool operator==(const ColumnValues& a, const ColumnValues& b) {
    return a.equals(b.begin(), b.size());
  }
  friend bool operator==(const ColumnValues& a, const std::vector<double>& b) {
    return a.equals(b.data(), b.size());
  }

 private:
  bool equals(const double* other, std::size_t n) const;
  // Moves the values into a vector of their own with room for `room`.
  void leave_block(std::size_t room);
  void release_run();

  std::vector<double> own_;
  std::shared_ptr<ColumnBlock> block_;  // set while the values live in a run
  double* run_ = nullptr;
  std::size_t run_size_ = 0;
};

}  // namespace qvm
