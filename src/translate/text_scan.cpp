/*
 * Scanning helpers for text: finding white space and line breaks, splitting a line into fields,
 * comparing text with upper-case keywords and checking UTF-8. Each takes a fast path over ASCII
 * bytes (byte tests, 16-byte SSE2 blocks, 8-byte words) and turns to ICU or the unicode helpers
 * only where a byte of 0x80 or more appears. The ICU case map is opened once, on first use, and
 * shared by every later call.
 */
#include "translate/text_scan.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <memory>
#include <string>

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
  // If opening fails, the map stays null and every call returns nothing, so a keyword comparison
  // on non-ASCII text then fails.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  // The bound keeps out.size(), text.size() * 3 + 8, within the int32 lengths ICU takes.
  if (!map || text.size() > INT32_MAX / 4) return std::nullopt;
  // Three bytes out per byte in, plus 8; if ICU needs more, its status is a failure and nothing is
  // returned.
  std::string out(text.size() * 3 + 8, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                              text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Only `text` is folded, and only a to z; `keyword` must already be upper case.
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
  // For a non-ASCII byte, `length` becomes the byte count of the decoded character, so a caller
  // can step past it whole.
  const unicode::Decoded decoded = unicode::decode_at(text, offset);
  length = decoded.length;
  return unicode::is_white_space(decoded.code_point);
}

const void* LineCursor::find_break() const {
  const std::size_t size = text_.size();
  std::size_t at = pos_;
#if defined(__SSE2__)
  const __m128i line_break = _mm_set1_epi8('\n');
  // At most eight 16-byte blocks, 128 bytes, are searched this way; memchr takes over for a more
  // distant break or a tail under 16 bytes.
  for (const std::size_t stop = pos_ + 128; at + 16 <= size && at < stop; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at));
    // Bit k is set when byte at + k is '\n'; countr_zero gives the first, e.g. breaks 0b1000 puts
    // the break at at + 3.
    const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_break)));
    if (breaks != 0) return text_.data() + at + static_cast<std::size_t>(std::countr_zero(breaks));
  }
#endif
  // Null when no break remains.
  return at < size ? std::memchr(text_.data() + at, '\n', size - at) : nullptr;
}

std::string_view trim_longer_characters(std::string_view text) { return unicode::trim_white_space(text); }

std::string_view trim_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_ascii_blank(text[begin])) ++begin;
  text.remove_prefix(begin);
  // Unicode white space is looked for only when the first non-blank byte starts a multi-byte
  // character.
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
    // For ASCII `length` stays 1; otherwise white_space_at sets it, so `pos` never lands inside a
    // character.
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
  // A field still open runs to the end; empty or all-blank text leaves `fields` empty.
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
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
    // Text shorter than the keyword cannot hold it.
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
      // A word with any top bit set stops the fast scan; its bytes are then taken one by one.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    // U8_NEXT takes int32 lengths.
    if (n - i > INT32_MAX) return false;
    std::int32_t offset = 0;
    UChar32 c = 0;
    // Four bytes at most: the longest UTF-8 sequence.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
    U8_NEXT(bytes + i, offset, length, c);
    // U8_NEXT gives a negative code point for an ill-formed sequence.
    if (c < 0) return false;
    i += static_cast<std::size_t>(offset);
  }
  return true;
}

}  // namespace qvm::translate
