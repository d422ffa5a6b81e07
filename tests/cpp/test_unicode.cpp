/*
 * Checks the Unicode helpers: which code points count as white space, counting characters and
 * cutting a prefix after a given count of them, and trimming or measuring white space at either
 * end in bytes. Malformed bytes are part of the cases, and each one counts as a single character.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/unicode.hpp"

namespace qvm::unicode {
namespace {

TEST(Unicode, WhiteSpaceProperty) {
  for (const char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                           U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // The rejects include a value past the last code point and kInvalidCodePoint, and both must be
  // answered false.
  for (const char32_t c :
       {U'x', U'\u001C', U'\u200B', U'\u180E', U'\uFEFF', char32_t{0x110000}, kInvalidCodePoint}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, CountsCutsAndTrims) {
  const std::string text = "\xc3\xa9t\xe2\x82\xac\xf0\x9f\x98\x80!";  // é t € 😀 !
  EXPECT_EQ(char_count(text), 5u);
  EXPECT_EQ(prefix_chars(text, 3), "\xc3\xa9t\xe2\x82\xac");
  EXPECT_EQ(prefix_chars(text, 99), text);
  EXPECT_EQ(prefix_chars(text, 0), "");
  // Bytes that start no well-formed character count one each.
  const std::string stray = "a\x80\xe2\x82z";
  EXPECT_EQ(char_count(stray), 5u);
  EXPECT_EQ(prefix_chars(stray, 2), "a\x80");

  // Multibyte white space is removed at both ends, while the inner ASCII space stays.
  EXPECT_EQ(trim_white_space(" \t\xe3\x80\x80x y\xc2\xa0\n"), "x y");
  EXPECT_EQ(trim_white_space("\xe3\x80\x80"), "");
  // The two-byte encoding counts as two trailing bytes.
  EXPECT_EQ(trailing_white_space_bytes("x\xc2\x85"), 2u);
  EXPECT_EQ(trailing_white_space_bytes("x\x85"), 0u);  // a lone continuation byte is no character
  EXPECT_EQ(leading_white_space_bytes("\xc2\xa0\xc2\xa9"), 2u);
}

}  // namespace
}  // namespace qvm::unicode
