// One allocation holding the values of many sample columns of equal
// length, each in a run of its own, so that a solution built from a matrix
// costs one allocation instead of one per column.
//
// Blocks are faulted in at once. Large blocks (32 MiB and more, which the
// heap would map afresh every time anyway) are mapped from the system and
// asked for large pages where the system has them: writing them then costs
// what writing a fresh NumPy array of the same size costs. Runs of a
// mapped block whose holders end before the block give their whole pages
// back to the system, in batches: once the runs given back hold as much
// memory as the runs still held. A column that outlives its siblings thus
// keeps at most as much again as its own memory (or, in a heap block, at
// most the block's 32 MiB, whose pages the heap keeps for reuse), and a
// solution released whole costs a few calls to the system, not one per
// column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
  // Hands the pages of the runs given back since the last time to the
  // system, neighbouring runs in one call.
  void release_returned();

  double* first_ = nullptr;
  void* base_ = nullptr;  // what was allocated: mapped or from operator new
  std::size_t allocated_ = 0;
  std::size_t bytes_ = 0;  // of the runs, from first_
  bool mapped_ = false;
  std::size_t runs_ = 0;
  std::size_t capacity_ = 0;
  std::size_t stride_ = 0;  // values from one run's start to the next
  std::mutex returned_lock_;  // guards the three below
  std::size_t held_ = 0;      // runs not given back
  std::size_t waiting_ = 0;   // runs given back, pages not yet released
  enum class RunState : std::uint8_t { Held, Waiting, Released };
  std::vector<RunState> states_;
};

}  // namespace qvm
