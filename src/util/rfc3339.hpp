// RFC 3339 date-times in UTC: "2023-11-14T22:13:20.5Z".
#pragma once

#include <cstdint>
#include <string>

namespace qvm {

// Appends the instant `seconds` (since 1970-01-01T00:00:00Z, negative before
// it) plus `nanos` nanoseconds. The fraction is written only when `nanos` is
// not zero, as nine digits without their trailing zeros. Nanoseconds of a
// whole second or more carry into the seconds. An instant whose UTC year lies
// outside 0 to 9999 has no RFC 3339 form: internal fault.
void append_rfc3339_utc(std::string& out, std::int64_t seconds, std::uint32_t nanos);
std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos);

}  // namespace qvm
