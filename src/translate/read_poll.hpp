// Ctrl-C while a reader parses a text and builds its model: the readers'
// loops count the work of their lines and items here and hand it to
// poll_interrupt (util/interrupt.hpp) in batches, so that a loop over short
// items pays a local sum per item rather than a look at the thread's count.
#pragma once

#include <cstdint>

#include "util/interrupt.hpp"

namespace qvm::translate {

// Units (about nanoseconds) of the readers' work, all in one table: reading
// a byte of text, building a term, making a variable; and in a product of
// groups, scaling a coefficient, forming a pair of terms (multiplied and
// added) and sorting a formed term or handing it to the expression.
inline constexpr std::int64_t kTextByteUnits = 4;
inline constexpr std::int64_t kTermUnits = 16;
inline constexpr std::int64_t kVariableUnits = 128;
inline constexpr std::int64_t kScaledCoefficientUnits = 1;
inline constexpr std::int64_t kPairUnits = 32;
inline constexpr std::int64_t kFormedTermUnits = 64;

class ReadPoll {
 public:
  // Counts `units` of work done; throws Interrupted when the hook, asked
  // once enough work was done, says to stop.
  void add(std::int64_t units) {
    pending_ += units;
    if (pending_ >= kBatch) {
      poll_interrupt(pending_);
      pending_ = 0;
    }
  }

 private:
  // About a quarter of a millisecond of work.
  static constexpr std::int64_t kBatch = std::int64_t{1} << 18;
  std::int64_t pending_ = 0;
};

}  // namespace qvm::translate
