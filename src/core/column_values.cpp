/*
 * Keeps one column's values either in a run of a shared ColumnBlock or in a vector of its own,
 * moving to the vector when the run would overflow. While block_ is set, run_ and run_size_ are
 * the values and own_ is ignored. The run must be given back exactly once; the destructor, move
 * assignment and leave_block do this through release_run. Copies always own a vector, and a
 * moved-from column is empty and holds no run.
 */
#include "core/column_values.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "error/internal_fault.hpp"

namespace qvm {

ColumnValues::ColumnValues(std::shared_ptr<ColumnBlock> block, std::size_t index) {
  if (!block) internal_fault("column values from no block");
  run_ = block->run(index);
  block_ = std::move(block);
}

ColumnValues::ColumnValues(const ColumnValues& other) : own_(other.begin(), other.end()) {}

ColumnValues& ColumnValues::operator=(const ColumnValues& other) {
  // Copies, then move-assigns, so a run held here is given back before the copied vector is taken.
  if (this != &other) *this = ColumnValues(other);
  return *this;
}

ColumnValues::ColumnValues(ColumnValues&& other) noexcept
    : own_(std::move(other.own_)),
      block_(std::move(other.block_)),
      run_(other.run_),
      run_size_(other.run_size_) {
  // Clearing makes the source read as empty whichever storage it used.
  other.own_.clear();
  other.run_ = nullptr;
  other.run_size_ = 0;
}

ColumnValues& ColumnValues::operator=(ColumnValues&& other) noexcept {
  if (this == &other) return *this;
  // The old run is given back first, or the block would count it as held forever.
  release_run();
  own_ = std::move(other.own_);
  other.own_.clear();
  block_ = std::move(other.block_);
  run_ = other.run_;
  run_size_ = other.run_size_;
  other.run_ = nullptr;
  other.run_size_ = 0;
  return *this;
}

ColumnValues::~ColumnValues() { release_run(); }

void ColumnValues::release_run() {
  if (!block_) return;
  block_->give_back(run_);
  block_.reset();
  run_ = nullptr;
  run_size_ = 0;
}

void ColumnValues::leave_block(std::size_t room) {
  std::vector<double> own;
  own.reserve(std::max(room, run_size_));
  // Copied before release_run, which poisons the run under the sanitizer and may let its pages go.
  own.assign(run_, run_ + run_size_);
  release_run();
  own_ = std::move(own);
}

void ColumnValues::push_back(double value) {
  if (block_) {
    if (run_size_ < block_->capacity()) {
      run_[run_size_++] = value;
      return;
    }
    // Growth doubles: a full run of 100 values moves to a vector reserving 200, and a run of
    // capacity 0 reserves 1.
    leave_block(std::max(run_size_ + 1, 2 * run_size_));
  }
  own_.push_back(value);
}

void ColumnValues::append(std::span<const double> values) {
  const std::size_t n = values.size();
  if (n == 0) return;
  // run_size_ never exceeds the capacity, so this subtraction cannot wrap.
  if (block_ && n <= block_->capacity() - run_size_) {
    // Whatever part of the run `values` is in lies before the room written.
    std::memmove(run_ + run_size_, values.data(), n * sizeof(double));
    run_size_ += n;
    return;
  }
  const std::less<const double*> before;
  // std::less orders any two pointers, so testing whether values lie in this column is defined
  // even for unrelated arrays.
  const bool inside = !before(values.data(), begin()) && before(values.data(), end());
  if (!block_ && !inside) {
    own_.insert(own_.end(), values.begin(), values.end());
    return;
  }
  // The values may lie in the storage about to be replaced: the new storage
  // is filled before the old one goes.
  std::vector<double> grown;
  grown.reserve(std::max(size() + n, 2 * size()));
  grown.insert(grown.end(), begin(), end());
  grown.insert(grown.end(), values.begin(), values.end());
  release_run();
  own_ = std::move(grown);
}

void ColumnValues::truncate(std::size_t n) {
  if (n > size()) internal_fault("column values truncated past their end");
  if (block_) {
    // Only the count shrinks; the run keeps its room.
    run_size_ = n;
  } else {
    own_.resize(n);
  }
}

void ColumnValues::reserve(std::size_t n) {
  if (!block_) {
    own_.reserve(n);
  } else if (n > block_->capacity()) {
    // Within the block's capacity, reserving does nothing.
    leave_block(n);
  }
}

bool ColumnValues::equals(const double* other, std::size_t n) const {
  if (n != size()) return false;
  const double* mine = data();
  for (std::size_t i = 0; i < n; ++i) {
    // Written as !(==), so a NaN makes the columns unequal, while -0.0 equals 0.0.
    if (!(mine[i] == other[i])) return false;
  }
  return true;
}

}  // namespace qvm
