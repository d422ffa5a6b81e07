/*
 * Builds the one-line text of a Timing: start and end instants in RFC 3339 UTC, then the QPU time
 * as a float, or None when absent.
 */
#include "io/timing_text.hpp"

#include "core/timing.hpp"
#include "util/number_format.hpp"
#include "util/rfc3339.hpp"

namespace qvm {

std::string timing_text(const Timing& timing) {
  std::string text = "Timing(start=";
  append_rfc3339_utc(text, timing.start.seconds, timing.start.nanos);
  text += ", stop=";
  append_rfc3339_utc(text, timing.end.seconds, timing.end.nanos);
  text += ", qpu=";
  if (timing.qpu) {
    append_float(text, *timing.qpu);
  } else {
    text += "None";
  }
  text += ')';
  return text;
}

}  // namespace qvm
