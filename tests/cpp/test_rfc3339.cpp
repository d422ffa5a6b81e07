/*
 * Checks that rfc3339_utc turns signed seconds since the Unix epoch plus a nanosecond part into
 * UTC text with a Z suffix, and that it throws InternalFault when the year would fall outside 0000
 * to 9999.
 */
#include <gtest/gtest.h>

#include <limits>

#include "error/internal_fault.hpp"
#include "util/rfc3339.hpp"

namespace qvm {
namespace {

// Trailing zeros are dropped from fractions, and a zero fraction prints no point at all; negative
// seconds count back from the epoch, so -1 is the last second of 1969.
TEST(Rfc3339, Instants) {
  const struct {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {1700000000, 500000000, "2023-11-14T22:13:20.5Z"},
      {1700000001, 250000000, "2023-11-14T22:13:21.25Z"},
      {0, 0, "1970-01-01T00:00:00Z"},
      {0, 1, "1970-01-01T00:00:00.000000001Z"},
      {0, 999999999, "1970-01-01T00:00:00.999999999Z"},
      {0, 120000000, "1970-01-01T00:00:00.12Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-1, 500000000, "1969-12-31T23:59:59.5Z"},
      {-86401, 0, "1969-12-30T23:59:59Z"},
      {-2208988800, 0, "1900-01-01T00:00:00Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
      {-62167219200, 0, "0000-01-01T00:00:00Z"},
      {253402300799, 999999999, "9999-12-31T23:59:59.999999999Z"},
      {0, 1500000000, "1970-01-01T00:00:01.5Z"},  // whole seconds in the nanoseconds carry over
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.seconds, c.nanos), c.text) << c.seconds;
}

// The first two values are one second before year 0000 and one second after 9999. The final call
// adds a carried second from the nanoseconds on top of the largest seconds value, which must also
// throw.
TEST(Rfc3339, YearsOutsideFourDigitsAreInternalFaults) {
  const std::int64_t outside[] = {-62167219201, 253402300800, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()};
  for (const std::int64_t seconds : outside) EXPECT_THROW(rfc3339_utc(seconds, 0), InternalFault) << seconds;
  EXPECT_THROW(rfc3339_utc(std::numeric_limits<std::int64_t>::max(), 1500000000), InternalFault);
}

}  // namespace
}  // namespace qvm
