// Stored form of timings, SerTiming { 1 start: double, 2 end: double,
// 3 qpu: optional double }: instants as seconds since the Unix epoch (whole
// seconds + nanoseconds / 1e9; negative before the epoch).
#pragma once

#include "core/timing.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {

struct SerTiming {
  static void write(wire::Writer& w, const Timing& timing);
  static Bytes encode(const Timing& timing);
  // Each instant is the epoch plus the stored seconds, rounded to the
  // nearest nanosecond. Throws ModelError::Decoding for malformed bytes and
  // for seconds that are NaN, infinite or beyond the instants Instant holds.
  static Timing decode(ByteView bytes);
};

}  // namespace qvm
