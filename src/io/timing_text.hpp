// The text of a timing record (the same in every mode).
#pragma once

#include <string>

namespace qvm {

struct Timing;

// "Timing(start=2023-11-14T22:13:20.5Z, stop=2023-11-14T22:13:21.25Z, qpu=0.003)";
// "qpu=None" without a QPU time. An instant outside the years 0 to 9999 is an
// internal fault.
std::string timing_text(const Timing& timing);

}  // namespace qvm
