// PyTimer, the stopwatch, and PyTiming, the timing record of a run.
#pragma once

#include "core/timing.hpp"
#include "python/binding/class.hpp"

namespace qvm::py {

struct TimerPayload {
  Instant start;
};

struct TimingPayload {
  Timing timing;
};

Class<TimerPayload>& PyTimer();
Class<TimingPayload>& PyTiming();

// A new PyTiming holding a copy of the timing.
Ref create_timing_object(const Timing& timing);
// A copy of a PyTiming's timing; other objects give the downcast error
// naming 'PyTiming'.
Timing extract_timing(PyObject* object);

}  // namespace qvm::py
