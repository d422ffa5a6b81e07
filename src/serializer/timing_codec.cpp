/*
 * Writes a Timing as two or three float64 fields of epoch seconds and reads them back. Seconds are
 * turned into Instants only after the whole message has parsed.
 */
#include "serializer/timing_codec.hpp"

#include <optional>

#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/reader.hpp"

namespace qvm {
namespace {

constexpr std::string_view kMessage = "SerTiming";

// Any instant the record holds is read, also one outside the years 0 to
// 9999: only its text has no form for it.
Instant instant_of(double seconds, std::string_view field) {
  const std::optional<Instant> instant = Instant::from_epoch_seconds(seconds);
  if (!instant) {
    // Thrown directly as a ModelError, because this runs after decode_message has returned and no
    // DecodeFailure handler is left around it.
    throw wire::decoding_error(kMessage, field,
                               "cannot convert float seconds to Duration: value is either too big or NaN");
  }
  return *instant;
}

}  // namespace

void SerTiming::write(wire::Writer& w, const Timing& timing) {
  w.float64(1, timing.start.epoch_seconds());
  w.float64(2, timing.end.epoch_seconds());
  // qpu is written only when it is set, so decode leaves it empty when field 3 never appears.
  if (timing.qpu) w.float64(3, *timing.qpu, wire::Presence::Explicit);
}

Bytes SerTiming::encode(const Timing& timing) {
  return wire::encode_message([&](wire::Writer& w) { write(w, timing); });
}

Timing SerTiming::decode(ByteView bytes) {
  // Absent fields stay 0.0, so a message without start or end decodes to the epoch; a repeated
  // field keeps its last value.
  double start = 0.0;
  double end = 0.0;
  std::optional<double> qpu;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          start = r.read_double("start");
          break;
        case 2:
          end = r.read_double("end");
          break;
        case 3:
          qpu = r.read_double("qpu");
          break;
        default:
          r.skip();
      }
    }
  });
  return Timing{instant_of(start, "start"), instant_of(end, "end"), qpu};
}

}  // namespace qvm
