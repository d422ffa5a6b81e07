#include "translate/text_scan.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "util/unicode.hpp"

namespace qvm::translate {
namespace {

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The full Unicode upper-case form, or nothing when ICU cannot map it.
std::optional<std::string> unicode_upper(std::string_view text) {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  if (!map || text.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(text.size() * 3 + 8, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                              text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool ascii_upper_equals(std::string_view text, std::string_view keyword) {
  if (text.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != keyword[i]) return false;
  }
  return true;
}

}  // namespace

bool white_space_at(std::string_view text, std::size_t offset, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[offset]);
  if (c < 0x80) {
    length = 1;
    return is_ascii_blank(static_cast<char>(c));
  }
  const unicode::Decoded decoded = unicode::decode_at(text, offset);
  length = decoded.length;
  return unicode::is_white_space(decoded.code_point);
}

const void* LineCursor::find_break() const {
  const std::size_t size = text_.size();
  std::size_t at = pos_;
#if defined(__SSE2__)
  const __m128i line_break = _mm_set1_epi8('\n');
  for (const std::size_t stop = pos_ + 128; at + 16 <= size && at < stop; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at));
    const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_break)));
    if (breaks != 0) return text_.data() + at + static_cast<std::size_t>(std::countr_zero(breaks));
  }
#endif
  return at < size ? std::memchr(text_.data() + at, '\n', size - at) : nullptr;
}

std::string_view trim_longer_characters(std::string_view text) { return unicode::trim_white_space(text); }

std::string_view trim_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_ascii_blank(text[begin])) ++begin;
  text.remove_prefix(begin);
  if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80) {
    text.remove_prefix(unicode::leading_white_space_bytes(text));
  }
  return text;
}

void split_fields(std::string_view text, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    const bool space = c < 0x80 ? is_ascii_blank(static_cast<char>(c)) : white_space_at(text, pos, length);
    if (space) {
      if (start != std::string_view::npos) {
        fields.push_back(text.substr(start, pos - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += length;
  }
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
}

namespace {

// 10^0 .. 10^22, each exactly a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short form "[-]digits[.digits]" with at most 15 digits, whose
// digits make an integer below 2^53: that integer and the power of ten are
// exact doubles, so one division rounds correctly and gives what the full
// reading gives. Nothing for any other text.
std::optional<double> parse_short_decimal(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // The digits before the point, then those after it, each in a tight loop.
  std::uint64_t digits = 0;
  const auto read_digits = [&] {
    const char* const first = p;
    for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p) {
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return static_cast<std::size_t>(p - first);
  };
  std::size_t count = read_digits();
  std::size_t fraction = 0;
  if (p != end && *p == '.') {
    ++p;
    fraction = read_digits();
    count += fraction;
  }
  if (p != end || count == 0 || count > 15) return std::nullopt;
  const double whole = static_cast<double>(digits);
  const double value = fraction == 0 ? whole : whole / kExactPowersOfTen[fraction];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  if (const std::optional<double> value = parse_short_decimal(text)) return value;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ptr != end) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched on overflow and underflow; the
    // decimal reading rounds to infinity or to zero.
    const bool negative = text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    const std::size_t e = digits.find_first_of("eE");
    const bool small = e != std::string_view::npos && digits.size() > e + 1 && digits[e + 1] == '-';
    value = small ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
  }
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

bool upper_equals(std::string_view text, std::string_view upper_keyword) {
  if (all_ascii(text)) return ascii_upper_equals(text, upper_keyword);
  // Upper-casing can shrink a character to at most a third of its bytes.
  if (text.size() > upper_keyword.size() * 4 + 8) return false;
  const std::optional<std::string> upper = unicode_upper(text);
  return upper && *upper == upper_keyword;
}

bool upper_contains(std::string_view text, std::string_view upper_keyword) {
  if (all_ascii(text)) {
    if (text.size() < upper_keyword.size()) return false;
    for (std::size_t i = 0; i + upper_keyword.size() <= text.size(); ++i) {
      if (ascii_upper_equals(text.substr(i, upper_keyword.size()), upper_keyword)) return true;
    }
    return false;
  }
  const std::optional<std::string> upper = unicode_upper(text);
  return upper && upper->find(upper_keyword) != std::string::npos;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    if (n - i > INT32_MAX) return false;
    std::int32_t offset = 0;
    UChar32 c = 0;
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
    U8_NEXT(bytes + i, offset, length, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(offset);
  }
  return true;
}

}  // namespace qvm::translate
