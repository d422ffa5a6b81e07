// The memory the system can still give the process: what it reports
// available (free memory and what it can reclaim) and, inside control groups
// with memory limits, the room left under each of them. A reader that must
// hold a whole file refuses one that cannot fit, rather than growing until
// the system ends the process.
#pragma once

#include <cstddef>

namespace qvm {

// Bytes; SIZE_MAX when the system does not tell. Reads a few system files:
// for decisions about large buffers, not for every allocation.
std::size_t available_memory_bytes() noexcept;

}  // namespace qvm
