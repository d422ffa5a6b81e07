/*
 * Lower-cases UTF-8 text and measures its width in terminal columns, both by way of decode_at.
 * to_lower_full lowers pure ASCII itself and hands each well-formed stretch to ICU's root-locale
 * mapping, copying malformed bytes through unchanged. display_width walks the characters and sums
 * char_width. A character followed by the emoji presentation selector gets two columns instead.
 */
#include "util/text_case_width.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/unicode.hpp"

namespace qvm::unicode {

namespace {

constexpr char32_t kEmojiPresentationSelector = 0xFE0F;
// ICU takes 32-bit lengths: longer texts are mapped in pieces that end on
// character boundaries.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::size_t char_width(char32_t cp) {
  // A malformed byte still takes one column.
  if (cp == kInvalidCodePoint) return 1;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if (cp < 0x7F) return 1;
  const auto c = static_cast<UChar32>(cp);
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  // Hangul medial vowels and final consonants join the syllable before them.
  if (cp >= 0x1160 && cp <= 0x11FF) return 0;
  const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Valid stretches go through ICU; stray bytes are copied unchanged.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Each pass copies one valid stretch, then at most one malformed byte. If the text at pos starts
  // with a stray byte, end equals pos, ICU is skipped and that byte is copied alone.
  while (pos < text.size()) {
    std::size_t end = pos;
    // The limit is checked before a character is added, so a piece can exceed kChunkBytes by at
    // most three bytes and still fit ICU's int32_t length.
    while (end < text.size() && end - pos < kChunkBytes &&
           decode_at(text, end).code_point != kInvalidCodePoint)
      end += decode_at(text, end).length;
    if (end > pos) {
      icu::UnicodeString piece =
          icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + pos, static_cast<int32_t>(end - pos)));
      piece.toLower(icu::Locale::getRoot());
      piece.toUTF8String(out);
      pos = end;
    }
    if (pos < text.size()) {
      out += text[pos];
      ++pos;
    }
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t columns = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded current = decode_at(text, pos);
    pos += current.length;
    if (pos < text.size()) {
      const Decoded next = decode_at(text, pos);
      // Example: U+2764 followed by U+FE0F counts two columns and consumes the selector. After a
      // malformed byte, the selector is not joined and is measured on its own.
      if (next.code_point == kEmojiPresentationSelector && current.code_point != kInvalidCodePoint) {
        columns += 2;
        pos += next.length;
        continue;
      }
    }
    columns += char_width(current.code_point);
  }
  return columns;
}

}  // namespace qvm::unicode
