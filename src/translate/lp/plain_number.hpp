// The numbers of bounds lines and right-hand sides: the text between ASCII
// blanks, read by the one decimal reader.
#pragma once

#include <optional>
#include <string_view>

#include "translate/decimal_number.hpp"
#include "translate/text_scan.hpp"

namespace qvm::translate::lp {

// parse_number(trim(text)), for any text.
std::optional<double> lp_number_in_full(std::string_view text);

// A number of the common form between ASCII blanks, read in one pass into
// `value` (as parse_number(trim(text)) reads it, bit for bit); false,
// `value` of no meaning, for any other text. The result is never infinite,
// and the answer does not wait for the value's division: callers branch on
// it, not on the value.
[[gnu::visibility("hidden")]] inline bool lp_short_number(std::string_view text, double& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && is_ascii_blank(*p)) ++p;
  p = read_common_decimal(p, end, value);
  if (p == nullptr) return false;
  while (p != end && is_ascii_blank(*p)) ++p;
  return p == end;
}

// parse_number(trim(text)), bit for bit: the common form above inline, any
// other text by the full reading.
[[gnu::visibility("hidden")]] inline std::optional<double> lp_number(std::string_view text) {
  double value = 0.0;
  if (lp_short_number(text, value)) return value;
  return lp_number_in_full(text);
}

}  // namespace qvm::translate::lp
