/*
 * Decodes UTF-8 one character at a time and builds character counting, prefixing and white-space
 * trimming on that. decode_at is the one validator: it returns a code point and byte length, or
 * kInvalidCodePoint with length 1, so every caller steps past a bad byte one byte at a time.
 * Trailing trimming walks backwards through decode_before. That function finds a lead byte and
 * accepts it only when the decoded length reaches exactly to the end.
 */
#include "util/unicode.hpp"

#include <unicode/uchar.h>

#include <new>

namespace qvm::unicode {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Decodes the character that ends at `end` (exclusive), reading backwards.
Decoded decode_before(std::string_view text, std::size_t end) {
  // Requires end > 0. Example: in 'a' followed by a lone 0x80, end 2 backs up to 'a'. That decodes
  // to one byte ending at 1, not 2, so the 0x80 reads as invalid.
  std::size_t start = end - 1;
  // A well-formed character is at most 4 bytes: look back over at most 3
  // continuation bytes for its lead byte.
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  const Decoded decoded = decode_at(text, start);
  if (start + decoded.length == end) return decoded;
  return Decoded{kInvalidCodePoint, 1};
}

}  // namespace

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) return ascii_white_space(static_cast<unsigned char>(code_point));
  if (code_point > 0x10FFFF) return false;
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

Decoded decode_at(std::string_view text, std::size_t offset) {
  // Requires offset < text.size(), because the lead byte is read without a check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  // Leads 0xC0 and 0xC1 fall to the invalid branch, since they could only start overlong two-byte
  // forms. Lone continuation bytes and leads above 0xF4 do too.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return Decoded{kInvalidCodePoint, 1};
  }
  if (text.size() - offset < length) return Decoded{kInvalidCodePoint, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(i))) return Decoded{kInvalidCodePoint, 1};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF (reachable from 0xF4) and surrogates. Example:
  // E2 82 AC builds 0x2, then 0x82, then 0x20AC, which passes with length 3.
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return Decoded{kInvalidCodePoint, 1};
  }
  return Decoded{code_point, length};
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    // ASCII skips the decoder. A malformed byte counts as one character.
    offset += byte < 0x80 ? 1 : decode_at(text, offset).length;
    ++count;
  }
  return count;
}

std::string_view prefix_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    offset += byte < 0x80 ? 1 : decode_at(text, offset).length;
  }
  return text.substr(0, offset);
}

std::size_t leading_white_space_bytes(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const Decoded decoded = decode_at(text, offset);
    if (!is_white_space(decoded.code_point)) break;
    offset += decoded.length;
  }
  return offset;
}

std::size_t trailing_white_space_bytes(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!ascii_white_space(last)) break;
      --end;
      continue;
    }
    const Decoded decoded = decode_before(text, end);
    if (!is_white_space(decoded.code_point)) break;
    end -= decoded.length;
  }
  return text.size() - end;
}

std::string_view trim_white_space(std::string_view text) {
  const std::size_t leading = leading_white_space_bytes(text);
  text.remove_prefix(leading);
  text.remove_suffix(trailing_white_space_bytes(text));
  return text;
}

void append_spaces(std::string& out, std::size_t count) {
  // A count that would push the size past max_size throws std::bad_alloc here, before append is
  // reached.
  if (count > out.max_size() - out.size()) throw std::bad_alloc();
  out.append(count, ' ');
}

}  // namespace qvm::unicode
