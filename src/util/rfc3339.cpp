/*
 * Formats an instant as an RFC 3339 UTC date-time. Nanoseconds of a second or more carry into the
 * seconds. The seconds then split into a floored day count and a second of the day.
 * civil_from_days turns the days into a proleptic Gregorian date, and append_padded writes each
 * field.
 */
#include "util/rfc3339.hpp"

#include <limits>

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint32_t kNanosPerSecond = 1000000000;

// Rounds toward minus infinity, where C++ division truncates: floor_div(-1, 86400) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (era arithmetic
// over 400-year cycles of 146097 days).
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  // Floored eras keep day_of_era in 0 to 146096, so the unsigned steps below cannot go negative.
  const auto day_of_era = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // Shifted months run from March (0) to February (11), so January and February fall in the
  // following year.
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

// Left-pads with zeros to width; 20 digits hold any 64-bit value.
void append_padded(std::string& out, std::uint64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count; i < width; ++i) out += '0';
  while (count > 0) out += digits[--count];
}

}  // namespace

void append_rfc3339_utc(std::string& out, std::int64_t seconds, std::uint32_t nanos) {
  const std::int64_t carry = nanos / kNanosPerSecond;
  nanos %= kNanosPerSecond;
  if (seconds > std::numeric_limits<std::int64_t>::max() - carry) {
    internal_fault("instant out of range for an RFC 3339 date-time");
  }
  seconds += carry;
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  // The remainder avoids computing days * 86400 and is then moved into 0 to 86399: -1 second is
  // day -1 at 23:59:59.
  std::int64_t second_of_day = seconds % kSecondsPerDay;  // days * 86400 may not fit
  if (second_of_day < 0) second_of_day += kSecondsPerDay;
  const CivilDate date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) {
    internal_fault("instant out of range for an RFC 3339 date-time: year " + std::to_string(date.year));
  }
  append_padded(out, static_cast<std::uint64_t>(date.year), 4);
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  out += 'T';
  append_padded(out, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  out += ':';
  append_padded(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  out += ':';
  append_padded(out, static_cast<std::uint64_t>(second_of_day % 60), 2);
  if (nanos != 0) {
    int digits = 9;
    // Leading zeros stay as padding: 500000000 writes ".5", and 1000 writes ".000001" (1 padded to
    // six digits).
    while (nanos % 10 == 0) {
      nanos /= 10;
      --digits;
    }
    out += '.';
    append_padded(out, nanos, digits);
  }
  out += 'Z';
}

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos) {
  std::string text;
  append_rfc3339_utc(text, seconds, nanos);
  return text;
}

}  // namespace qvm
