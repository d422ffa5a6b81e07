#include "translate/decimal_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace qvm::translate {
namespace {

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool lower_equals(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// The words the general reading takes; not "nan(...)".
bool is_number_word(std::string_view text) {
  return lower_equals(text, "inf") || lower_equals(text, "infinity") || lower_equals(text, "nan");
}

// Values far beyond any exponent a double reaches, so that sums of them
// cannot overflow.
constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;

// The exponent of a well-formed exponent part (its sign, then digits),
// held within ±kExponentCap.
std::int64_t exponent_of(std::string_view part) {
  const bool below = !part.empty() && part.front() == '-';
  if (!part.empty() && (part.front() == '-' || part.front() == '+')) part.remove_prefix(1);
  std::int64_t exponent = 0;
  for (char c : part) {
    exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
  }
  return below ? -exponent : exponent;
}

// Whether a decimal without sign that the general reading found beyond
// the range of doubles lies above it (rather than below): the power of ten
// of its first nonzero digit decides, as every value that rounds to
// infinity has a power of at least 308 and every nonzero value that rounds
// to zero one of at most -324.
bool above_range(std::string_view text) {
  std::int64_t power = 0;
  bool found = false;
  std::int64_t integral_after = 0;  // integral digits after the first nonzero one
  std::size_t i = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (found) {
      ++integral_after;
    } else if (text[i] != '0') {
      found = true;
    }
  }
  if (found) {
    power = std::min(integral_after, kExponentCap);
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::int64_t place = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      place = std::min(place + 1, kExponentCap);
      if (!found && text[i] != '0') {
        found = true;
        power = -place;
      }
    }
  }
  if (!found) return false;
  if (i < text.size()) power += exponent_of(text.substr(i + 1));  // past the 'e' or 'E'
  return power > 0;
}

}  // namespace

std::optional<double> read_decimal_in_full(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  const std::string_view unsigned_text = negative ? text.substr(1) : text;
  if (!unsigned_text.empty() && !is_digit(unsigned_text.front()) && unsigned_text.front() != '.' &&
      !is_number_word(unsigned_text)) {
    return std::nullopt;
  }
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ptr != end) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // Left unwritten: the correctly rounded value is infinity or zero.
    value = above_range(unsigned_text) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
  }
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace qvm::translate
