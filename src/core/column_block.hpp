// One allocation holding the values of many sample columns of equal
// length, each in a run of its own, so that a solution built from a matrix
// costs one allocation instead of one per column.
//
// Large blocks are mapped from the system, asked for large pages where the
// system has them, and faulted in at once: writing them then costs what
// writing a fresh NumPy array of the same size costs. A run whose holder
// ends before the block gives its whole pages back to the system, so a
// column that outlives its siblings does not keep their memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace qvm {

class ColumnBlock {
 public:
  // `runs` runs with room for `capacity` values each, every run starting
  // on a 64-byte boundary. Throws std::bad_alloc when the memory is not
  // there.
  static std::shared_ptr<ColumnBlock> allocate(std::size_t runs, std::size_t capacity);

  ColumnBlock(const ColumnBlock&) = delete;
  ColumnBlock& operator=(const ColumnBlock&) = delete;
  ~ColumnBlock();

  std::size_t runs() const { return runs_; }
  std::size_t capacity() const { return capacity_; }
  // The first value of run `index`; an index past the runs is an internal
  // fault.
  double* run(std::size_t index) const;

  // Every run has one holder, which calls this once when it stops using
  // the run; the run's memory is not read or written afterwards.
  void give_back(double* run);

 private:
  ColumnBlock(std::size_t runs, std::size_t capacity);

  double* first_ = nullptr;
  void* base_ = nullptr;  // what was allocated: mapped or from operator new
  std::size_t allocated_ = 0;
  std::size_t bytes_ = 0;  // of the runs, from first_
  bool mapped_ = false;
  std::size_t runs_ = 0;
  std::size_t capacity_ = 0;
  std::size_t stride_ = 0;  // values from one run's start to the next
  std::atomic<std::size_t> held_{0};
};

}  // namespace qvm
